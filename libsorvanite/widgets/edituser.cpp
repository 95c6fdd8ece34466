/*
 * Lets the user pick a row of sorvanite_users, or add and change one. init() loads the table into
 * a query model that the list, the pane and the selection getters share. Unlike the persons
 * editor, this dialog holds no catalogue entry: the pane owns it, switches it between new and
 * existing rows, and checks the input. store() therefore only starts the pane's save and passes
 * the outcome to showStore().
 */
#include "widgets/edituser.h"
#include "model/sqlsupport_p.h"
#include "widgets/edituserdetailswidget.h"

#include "vpushbutton.h"
#include "vtableview.h"

#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

EditUser::EditUser(QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(QString());
}

EditUser::EditUser(QString preset, QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(preset);
}

EditUser::~EditUser()
{
    // The model is deleted after the base has released its models, and before Qt would delete it
    // as a child of this dialog.
    closeAndReleaseModels();
    delete queryModel;
}

void EditUser::init(QString preset)
{
    setObjectName(QStringLiteral("editUser"));
    setWindowTitle(QStringLiteral("Add / Edit User"));
    listCaption = tr("Existing User:");
    queryModel = new QSqlQueryModel(this);
    sourceModel = queryModel;
    pane = new EditUserDetailsWidget(this);
    pane->setModel(queryModel);
    VTableView* table = new VTableView(this);
    {
        VConnectionScope connection;
        if (connection.isOpen())
            queryModel->setQuery(QStringLiteral("SELECT * FROM sorvanite_users"), connection.db());
    }
    const QSqlRecord record = queryModel->record();
    filterColumn = record.indexOf(QStringLiteral("name"));
    setupUi(table, pane, preset);
    noSelectionText = tr("Please select a user or press %1 to abort").arg(cancelButton->text());

    // The query selects every column, so these are hidden by name. They stay in the model, where
    // selectedId() and the pane's setItem() need them.
    for (const char* hidden : {"id", "userName", "email"}) {
        const int column = record.indexOf(QLatin1String(hidden));
        if (column >= 0)
            table->setColumnHidden(column, true);
    }
    const int nameColumn = record.indexOf(QStringLiteral("name"));
    if (nameColumn >= 0)
        queryModel->setHeaderData(nameColumn, Qt::Horizontal, tr("Name"), Qt::EditRole);
    const int givenNameColumn = record.indexOf(QStringLiteral("givenName"));
    if (givenNameColumn >= 0)
        queryModel->setHeaderData(givenNameColumn, Qt::Horizontal, tr("Given Name"), Qt::EditRole);
}

QString EditUser::selectedValue(const QString& field) const
{
    return selectedField(queryModel, field).toString();
}

unsigned int EditUser::selectedId() const
{
    return selectedField(queryModel, QStringLiteral("id")).toUInt();
}

QString EditUser::selectedName() const
{
    return selectedField(queryModel, QStringLiteral("name")).toString();
}

QString EditUser::selectedGivenName() const
{
    return selectedValue(QStringLiteral("givenName"));
}

void EditUser::addNew()
{
    if (!proxyModel)
        return;
    // Unlike the base, no setItem() with an invalid index: that would make the
    // login field read-only.
    selectionChanged(QModelIndex());
    // This clears the pane first, which also switches its entry to a new row and unlocks the login
    // field; the filter text then becomes the suggested name.
    pane->setEnabled(true, filterEdit->text());
    saveButton->setEnabled(true);
}

void EditUser::store()
{
    showStore(pane->entry(), pane->storeEntry(), queryModel);
}
