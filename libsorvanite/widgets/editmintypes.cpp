/*
 * Sets up the generic name and description editor for the table sorvanite_mintypes and adds two
 * rules of its own. editSelected() stops the editing of types that the validator supports, and
 * mayStore() refuses a name that another row already has. Both report through signals and leave
 * the remaining work to NameDescEditor, which gets its table and texts from catalogue().
 */
#include "widgets/editmintypes.h"
#include "min/minvalidator.h"
#include "model/sqlsupport_p.h"

#include <QSqlError>
#include <QSqlQuery>

EditMinTypes::EditMinTypes(QWidget* parent, Qt::WindowFlags f)
    : NameDescEditor(parent, f)
    , validator(new MINValidator(this))
{
    setup(catalogue(), QString());
}

EditMinTypes::EditMinTypes(QString name, QWidget* parent, Qt::WindowFlags f)
    : NameDescEditor(parent, f)
    , validator(new MINValidator(this))
{
    setup(catalogue(), name);
}

NameDescEditor::Catalogue EditMinTypes::catalogue() const
{
    Catalogue texts;
    texts.objectName = QStringLiteral("editMinTypes");
    texts.table = QStringLiteral("sorvanite_mintypes");
    texts.windowTitle = tr("Add / Edit MIN Types");
    texts.listCaption = tr("Existing Types");
    texts.noSelection = tr("Please select a MIN type or press %1 to abort");
    texts.emptyName = tr("An empty name is not allowed!");
    texts.noConnection = tr("Could not connect to database");
    texts.storeFailed = tr("Could not add or update MIN type %1\nError: %2");
    texts.duplicateName = tr("A MIN type named %1 already exists!");
    return texts;
}

void EditMinTypes::editSelected()
{
    const QVariant name = selectedValue(QStringLiteral("name"));
    // Without a selected name there is nothing to check, and the call goes on to the base.
    if (name.isValid() && validator->isSupported(name.toString())) {
        emit warning(tr("MIN Types, which are provided by a plugin can not be changed!"));
        return;
    }
    NameDescEditor::editSelected();
}

bool EditMinTypes::mayStore(const QString& name, unsigned int id, VSqlDatabase& db)
{
    // Look-ups by name must stay unambiguous.
    QSqlQuery query(db);
    // The row being saved is left out of the search. Row 7 named "A" can be saved as "A" again,
    // because id<>7 skips it, while row 8 would find row 7 and be refused.
    query.prepare(QStringLiteral("SELECT id FROM sorvanite_mintypes WHERE name=:name AND id<>:id"));
    query.bindValue(QStringLiteral(":name"), boundText(name));
    query.bindValue(QStringLiteral(":id"), id);
    // A failed look-up counts as a refusal, since it cannot show that the name is free.
    if (!query.exec()) {
        emit error(catalogue().storeFailed.arg(name, query.lastError().text()));
        return false;
    }
    if (query.next()) {
        emit error(catalogue().duplicateName.arg(name));
        return false;
    }
    return true;
}
