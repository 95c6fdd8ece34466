#include "widgets/editmaterialpersons.h"
#include "model/sqlsupport_p.h"
#include "widgets/editmaterialpersonsdetailswidget.h"

#include "model/materialperson.h"
#include "vpushbutton.h"
#include "vtableview.h"

#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

EditMaterialPersons::EditMaterialPersons(QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(QString());
}

EditMaterialPersons::EditMaterialPersons(QString name, QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(name);
}

EditMaterialPersons::EditMaterialPersons(MaterialPerson* materialPerson, QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(materialPerson ? materialPerson->name() : QString());
    person = materialPerson;
}

EditMaterialPersons::~EditMaterialPersons()
{
    closeAndReleaseModels();
    delete queryModel;
}

void EditMaterialPersons::init(QString preset)
{
    queryModel = nullptr;
    person = nullptr;
    setObjectName(QStringLiteral("editMaterialPersons"));
    setWindowTitle(QStringLiteral("Add / Edit Material Persons"));
    listCaption = tr("Existing Persons:");

    queryModel = new QSqlQueryModel(this);
    sourceModel = queryModel;
    pane = new EditMaterialPersonsDetailsWidget(queryModel, this);
    VTableView* table = new VTableView(this);
    {
        VConnectionScope connection;
        if (connection.isOpen())
            queryModel->setQuery(QStringLiteral("SELECT * FROM sorvanite_materialpersons"), connection.db());
    }
    const QSqlRecord record = queryModel->record();
    filterColumn = record.indexOf(QStringLiteral("name"));
    setupUi(table, pane, preset);
    noSelectionText = tr("Please select a material person or press %1 to abort").arg(cancelButton->text());

    const int idColumn = record.indexOf(QStringLiteral("id"));
    if (idColumn >= 0)
        table->setColumnHidden(idColumn, true);
    if (filterColumn >= 0)
        queryModel->setHeaderData(filterColumn, Qt::Horizontal, tr("Name"), Qt::EditRole);
    const int givenNameColumn = record.indexOf(QStringLiteral("givenName"));
    if (givenNameColumn >= 0)
        queryModel->setHeaderData(givenNameColumn, Qt::Horizontal, tr("Given Name"), Qt::EditRole);
}

QString EditMaterialPersons::selectedValue(const QString& field) const
{
    return selectedField(queryModel, field).toString();
}

unsigned int EditMaterialPersons::selectedId() const
{
    return selectedField(queryModel, QStringLiteral("id")).toUInt();
}

QString EditMaterialPersons::selectedName() const
{
    return selectedField(queryModel, QStringLiteral("name")).toString();
}

QString EditMaterialPersons::selectedGivenName() const
{
    return selectedValue(QStringLiteral("givenName"));
}

void EditMaterialPersons::addNew()
{
    if (!proxyModel)
        return;
    selectionChanged(QModelIndex());
    // A person not yet in the catalogue: one click on New, one on Save.
    if (person)
        pane->setEnabled(true, person);
    else
        pane->setEnabled(true, filterEdit->text());
    saveButton->setEnabled(true);
}

void EditMaterialPersons::store()
{
    if (!pane)
        return;
    const QString name = pane->name();
    const QString givenName = pane->givenName();
    if (name.isEmpty()) {
        emit error(tr("An empty name is not allowed!"));
        return;
    }
    VConnectionScope connection;
    if (!connection.isOpen()) {
        emit error(tr("Could not connect to database"));
        return;
    }
    {
        QSqlQuery query(connection.db());
        if (currentIndex.row() >= 0 && currentIndex.column() >= 0 && currentIndex.model()) {
            query.prepare(QStringLiteral("UPDATE sorvanite_materialpersons SET name=:name, givenName=:givenName WHERE id=:id"));
            query.bindValue(QStringLiteral(":id"), queryModel->record(currentIndex.row()).value(QStringLiteral("id")).toUInt());
        } else {
            query.prepare(QStringLiteral("INSERT INTO sorvanite_materialpersons (name, givenName) VALUES(:name, :givenName)"));
        }
        query.bindValue(QStringLiteral(":name"), boundText(name));
        query.bindValue(QStringLiteral(":givenName"), boundText(givenName));
        if (!query.exec()) {
            emit error(tr("Could not create or update material person %1\nError: %2").arg(name, query.lastError().text()));
            return;
        }
    }
    queryModel->setQuery(queryModel->query().lastQuery(), connection.db());
    connection.release();
    postStore(name);
}
