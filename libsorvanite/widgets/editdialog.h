#ifndef EDITDIALOG_H
#define EDITDIALOG_H

#include "model/sorvanite_global.h"
#include "widgets/catalogueentry.h"

#include "vdialog.h"

#include <QModelIndex>
#include <QString>
#include <QStringList>

class DetailsWidget;
class QAbstractItemModel;
class QAbstractItemView;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QSqlQueryModel;
class QSplitter;
class VPushButton;

// Base of the catalogue editors: the rows of one table as a filterable list
// beside a details pane. As a picker (the default) "Ok" needs a selected row;
// in edit mode it always closes.
class LIBSORVANITE_EXPORT EditDialog : public VDialog
{
    Q_OBJECT
public:
    explicit EditDialog(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    void setEditMode();

protected:
    // Object name, sourceModel, filterColumn and listCaption must be set
    // before; noSelectionText after, since it names the Cancel button.
    void setupUi(QAbstractItemView* view, DetailsWidget* details, QString preset);
    // After a successful store: shows the rows matching the stored name and
    // selects the stored row when it is the only one.
    void postStore(QString name);
    // After a Save of entry into the table that model lists: the list is read
    // anew. A stored entry is then shown as stored, with what another user
    // changed meanwhile; a refused one stays in the pane as the user left it
    // while the list shows the catalogue as it is now. A failed Save changes
    // nothing: its input waits for the next Save.
    void showStore(const CatalogueEntry& entry, CatalogueEntry::Outcome outcome, QSqlQueryModel* model);
    // Editing begins on the selected row of model, which the pane shows as
    // `shown`; without a selected row, on a new entry.
    void beginEditing(CatalogueEntry& entry, const QSqlQueryModel* model, const QList<RowField>& shown) const;
    void closeEvent(QCloseEvent* event) override;
    // First thing of a subclass destructor, before it deletes its source
    // model: closing writes the splitter state, and the list lets go of the
    // models.
    void closeAndReleaseModels();
    // A field of the selected row of model; invalid while no row is selected.
    QVariant selectedField(const QSqlQueryModel* model, const QString& field) const;

    QSortFilterProxyModel* proxyModel = nullptr;
    QAbstractItemModel* sourceModel = nullptr;
    VPushButton* helpButton = nullptr;
    VPushButton* okButton = nullptr;
    VPushButton* cancelButton = nullptr;
    VPushButton* newButton = nullptr;
    VPushButton* editButton = nullptr;
    VPushButton* saveButton = nullptr;
    QLabel* listLabel = nullptr;
    QLabel* detailsLabel = nullptr;
    QLabel* filterLabel = nullptr;
    // The dialog's messages while nobody passes them on, such as what to do
    // when Ok cannot close the picker.
    QLabel* hintLabel = nullptr;
    QSplitter* splitter = nullptr;
    QLineEdit* filterEdit = nullptr;
    QString noSelectionText;
    QString listCaption;
    // The selected row as an index of the source model, not of the proxy.
    QModelIndex currentIndex;
    int filterColumn = -1;
    QAbstractItemView* view = nullptr;
    DetailsWidget* details = nullptr;
    bool editMode = false;

protected slots:
    virtual void addNew();
    virtual void editSelected();
    virtual void store() = 0;
    void finish();
    void cancel();
    // index is a proxy index or invalid.
    void selectionChanged(QModelIndex index);
    void filter(QString string);

private:
    static bool isValidIndex(const QModelIndex& index);
    // Reads model's rows anew; the row of id stays the selected one and the
    // pane keeps what it holds.
    void reloadList(QSqlQueryModel* model, unsigned int id);
    void keepUnheard(const QString& text, const char* signal);
    void showUnheard();

    // What the dialog said since the last Save or selection while nobody
    // passes its messages on.
    QStringList unheard;
    QString splitterKey() const;
};

#endif
