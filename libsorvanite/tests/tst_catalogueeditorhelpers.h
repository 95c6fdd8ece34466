#ifndef TST_CATALOGUEEDITORHELPERS_H
#define TST_CATALOGUEEDITORHELPERS_H

// The catalogue editors (genres, roles, persons, manufacturers, MIN types,
// carrier devices, users) as the tests that save through all of them open
// and fill them: one place, so that an editor added to the program is added
// to every such test alike. A test using it builds in the plug-ins' device
// editor (plugins/common/editdevices).

#include "editdevices.h"
#include "widgets/editgenres.h"
#include "widgets/editmanufacturers.h"
#include "widgets/editmaterialpersons.h"
#include "widgets/editmintypes.h"
#include "widgets/editroles.h"
#include "widgets/edituser.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStringList>

#include <memory>

namespace CatalogueEditorTest {

// The editor of that name ("genres", "roles", "persons", "manufacturers",
// "MIN types", "devices"; anything else opens the users'), its picker preset
// to `preset`.
inline std::unique_ptr<EditDialog> openEditor(const char* editor, const QString& preset)
{
    const QString name = QLatin1String(editor);
    if (name == QLatin1String("genres"))
        return std::make_unique<EditGenres>(preset);
    if (name == QLatin1String("roles"))
        return std::make_unique<EditRoles>(preset);
    if (name == QLatin1String("persons"))
        return std::make_unique<EditMaterialPersons>(preset);
    if (name == QLatin1String("manufacturers"))
        return std::make_unique<EditManufacturers>(preset);
    if (name == QLatin1String("MIN types"))
        return std::make_unique<EditMinTypes>(preset);
    if (name == QLatin1String("devices"))
        return std::make_unique<EditDevices>(QStringLiteral("cds"), preset);
    return std::make_unique<EditUser>(preset);
}

// What the pane's edit of that name shows; a pane's field is a line or a
// plain text edit.
inline QString textOf(QWidget* dialog, const QString& edit)
{
    if (auto* line = dialog->findChild<QLineEdit*>(edit))
        return line->text();
    if (auto* text = dialog->findChild<QPlainTextEdit*>(edit))
        return text->toPlainText();
    return QStringLiteral("<no %1>").arg(edit);
}

// Types into the pane's edit of that name; false (with a warning naming it)
// when the pane has no such edit.
inline bool type(QWidget* dialog, const QString& edit, const QString& text)
{
    if (auto* line = dialog->findChild<QLineEdit*>(edit)) {
        line->setText(text);
        return true;
    }
    if (auto* plain = dialog->findChild<QPlainTextEdit*>(edit)) {
        plain->setPlainText(text);
        return true;
    }
    qWarning("no %s", qPrintable(edit));
    return false;
}

inline QPushButton* button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

inline void click(QWidget* dialog, const char* name)
{
    button(dialog, name)->click();
}

// The names the dialog's list shows, top to bottom.
inline QStringList listed(QWidget* dialog)
{
    QStringList names;
    // The list is the view over the filter; a table view holds views of its
    // own over the same model.
    auto* proxy = dialog->findChild<QSortFilterProxyModel*>();
    for (int row = 0; proxy && row < proxy->rowCount(); ++row)
        names << proxy->index(row, proxy->filterKeyColumn()).data().toString();
    return names;
}

}

#endif
