/*
 * Connects the manufacturers table to the shared catalogue dialog. init() builds one query model
 * that feeds both the list and the details pane, and store() passes the outcome of the pane's save
 * to the base class, which refreshes the list.
 */
#include "widgets/editmanufacturers.h"
#include "widgets/editmanufacturersdetailswidget.h"

#include "vconnectionscope.h"
#include "vpushbutton.h"

#include <QListView>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QSqlRecord>

EditManufacturers::EditManufacturers(QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(QString());
}

EditManufacturers::EditManufacturers(QString name, QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(name);
}

EditManufacturers::~EditManufacturers()
{
    closeAndReleaseModels();
    // The pane keeps a pointer to queryModel, so it goes before the model does.
    delete pane;
    pane = nullptr;
    delete queryModel;
}

void EditManufacturers::init(QString preset)
{
    setObjectName(QStringLiteral("editManufacturers"));
    setWindowTitle(tr("Add / Edit Manufacturers"));
    listCaption = tr("Existing Manufacturers");
    queryModel = new QSqlQueryModel(this);
    sourceModel = queryModel;
    pane = new EditManufacturersDetailsWidget(queryModel, this);
    QListView* list = new QListView(this);
    {
        VConnectionScope connection;
        if (connection.isOpen())
            queryModel->setQuery(QStringLiteral("SELECT * FROM sorvanite_manufacturers"), connection.db());
    }
    // Without an open connection the record is empty and this gives -1.
    filterColumn = queryModel->record().indexOf(QStringLiteral("name"));
    setupUi(list, pane, preset);
    list->setModelColumn(filterColumn);
    noSelectionText = tr("Please select a manufacturer or press %1 to abort").arg(cancelButton->text());
}

unsigned int EditManufacturers::selectedId() const
{
    // With no row selected the invalid variant converts to 0.
    return selectedField(queryModel, QStringLiteral("id")).toUInt();
}

QString EditManufacturers::selectedName() const
{
    return selectedField(queryModel, QStringLiteral("name")).toString();
}

void EditManufacturers::store()
{
    // entry() returns a reference, so showStore() sees the entry as the save left it, whichever
    // argument is evaluated first.
    if (pane)
        showStore(pane->entry(), pane->storeEntry(), queryModel);
}
