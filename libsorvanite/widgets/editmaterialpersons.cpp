/*
 * Lets the user pick a row of sorvanite_materialpersons, or add and change one, by putting a table
 * view and a details pane into the frame that EditDialog supplies. The constructors go through
 * init(), which loads the table and hands view and pane to the base. From there addNew() or
 * editSelected() prepares pane and entry, and store() carries the pane's fields to the entry and
 * passes the outcome to showStore(). The pane and the selection getters read the same query model.
 */
#include "widgets/editmaterialpersons.h"
#include "widgets/editmaterialpersonsdetailswidget.h"

#include "model/materialperson.h"
#include "vconnectionscope.h"
#include "vpushbutton.h"
#include "vtableview.h"

#include <QLineEdit>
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
    // Must come after init(), which sets person to null.
    person = materialPerson;
}

EditMaterialPersons::~EditMaterialPersons()
{
    // The model is deleted only after closeAndReleaseModels() has run. It is also a child of this
    // dialog, but Qt takes a deleted child off its parent's list, so it is not deleted a second
    // time.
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
    // Without an open connection no query is set, the record is empty and indexOf() gives -1,
    // hence the tests before a column is hidden or renamed.
    const QSqlRecord record = queryModel->record();
    filterColumn = record.indexOf(QStringLiteral("name"));
    setupUi(table, pane, preset);
    noSelectionText = tr("Please select a material person or press %1 to abort").arg(cancelButton->text());

    const int idColumn = record.indexOf(QStringLiteral("id"));
    // Hidden in the view only: selectedId() still reads this column from the model.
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
    entry.editNew();
}

void EditMaterialPersons::editSelected()
{
    EditDialog::editSelected();
    // The fields are read after the base call, so the entry gets the texts that the pane holds by
    // then.
    beginEditing(entry, queryModel, pane->fields());
}

void EditMaterialPersons::store()
{
    if (!pane)
        return;
    const QString name = pane->name();
    if (name.isEmpty()) {
        emit error(tr("An empty name is not allowed!"));
        return;
    }
    CatalogueEntry::Save save;
    save.name = name;
    save.fields = pane->fields();
    // Both values go into a single arg() call, so a name that itself contains "%2" is not filled
    // with the server text.
    save.failed = [name](const QString& serverText) {
        return tr("Could not create or update material person %1\nError: %2").arg(name, serverText);
    };
    save.connectFailedText = tr("Could not connect to database");
    save.report = [this](const QString& message) { emit error(message); };
    save.inform = [this](const QString& message) { emit information(message); };
    showStore(entry, entry.store(save), queryModel);
}
