#ifndef EDITMEDIUM_H
#define EDITMEDIUM_H

#include "model/medium.h"
#include "model/sorvanite_global.h"

#include <vdialog.h>

#include <QList>
#include <QPointer>

class MediaModel;
class QAction;
class Medium;
class MediumEditWidget;
class QLayout;
namespace Ui {
class EditMedium;
}

// The tabbed editor of one medium. Its widgets write into the medium in a
// fixed order when it saves; the media plug-ins derive their editors from it
// and add widgets and tabs through the extension interface.
class LIBSORVANITE_EXPORT EditMedium : public VDialog
{
    Q_OBJECT
public:
    enum Mode { Edit = 0, Add = 1, New = 2 };

    explicit EditMedium(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EditMedium() override;

    void setEditMode(Medium* medium, bool useTransaction);
    void setAddMode(Medium* medium, bool useTransaction);
    void setNewMode(MediaModel* model, Medium* medium, bool useTransaction);
    void setMedium(Medium* medium, bool useTransaction);

    int mode() const { return m_mode; }
    Medium* medium() const { return m_medium; }
    QList<MediumEditWidget*> editWidgets() const { return m_widgets; }
    // What the field of the medium's property shows now, saved or not; null
    // without such a field.
    QVariant shownValue(const char* property) const;

    // Extension interface of the plug-ins' editors.
    void insertWidget(MediumEditWidget* widget, QString tabName, QString afterWidgetName);
    void addTab(MediumEditWidget* widget, QString label, QString tabWidgetName);
    void removeTab(QString tabWidgetName, QString pageName);
    void setManufacturerText(QString text);
    void setPersonsDefaultRole(QString roleName);
    QWidget* tabOrder(QWidget* previous, QLayout* layout);

    void setVisible(bool visible) override;

public slots:
    void save();
    void reject() override;
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void cancel();

private:
    bool anyWidgetModified() const;
    // The program quits once the opener has let go of this editor.
    void quitOnceGone(QAction* quit);
    void fitIntoScreen();
    // Stores the widgets in order; `stored` names those that wrote their own
    // rows into the catalogue.
    bool storeWidgets(QStringList& stored);
    bool storeMedium(Medium* medium);
    void showMedium(Medium* medium);
    void appendWidget(MediumEditWidget* widget);

    Ui::EditMedium* m_ui;
    QPointer<Medium> m_medium;
    QPointer<MediaModel> m_model;
    int m_mode = Edit;
    bool m_useTransaction = true;
    QList<MediumEditWidget*> m_widgets;
    // New mode hands the medium to the model once, however often a failed
    // save is repeated: the model owns and deletes what it holds.
    bool m_addedToModel = false;
    // Set while the last save failed: the input is not in the catalogue.
    bool m_storeFailed = false;
    // The medium as it came to the editor: whatever ends the editor without
    // a successful save puts it back, since the edits went into the medium
    // that lists and the next editor show.
    std::shared_ptr<const Medium::EditState> m_shown;
    bool m_saved = false;
    // Whether a widget wrote its own rows (owners, gifts, loans) while the
    // editor was open: those stay stored whatever becomes of the medium.
    bool m_widgetRowsStored = false;
    bool m_quitAsked = false;
};

#endif
