/*
 * Lists a catalogue's rows and edits one of them at a time. setup() builds the dialog from the
 * subclass's Catalogue; addNew() and editSelected() then point the entry at a new or an existing
 * row, and store() hands the pane's values to that entry, whose outcome goes to showStore()
 * together with the list model.
 */
#include "widgets/namedesceditor.h"
#include "widgets/detailswidgetnamedesc.h"
#include "model/sqlsupport_p.h"

#include "vpushbutton.h"

#include <QListView>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QSqlRecord>

NameDescEditor::NameDescEditor(QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
}

NameDescEditor::~NameDescEditor()
{
    // Must come before the delete, while the model still exists. Deleting a child by hand is fine,
    // as it leaves its parent's list.
    closeAndReleaseModels();
    delete queryModel;
}

void NameDescEditor::setup(const Catalogue& catalogue, QString preset)
{
    m_catalogue = catalogue;
    m_entry.setTable(catalogue.table);
    setObjectName(catalogue.objectName);
    setWindowTitle(catalogue.windowTitle);
    listCaption = catalogue.listCaption;
    queryModel = new QSqlQueryModel(this);
    sourceModel = queryModel;
    pane = new DetailsWidgetNameDesc(this);
    QListView* list = new QListView(this);
    {
        VConnectionScope connection;
        if (connection.isOpen()) {
            // Table and order column become part of the SQL text, since identifiers cannot be
            // bound; they have to come from the subclass, not from user input.
            QString statement = QStringLiteral("SELECT * FROM %1").arg(catalogue.table);
            if (!catalogue.orderBy.isEmpty())
                statement += QStringLiteral(" ORDER BY ") + catalogue.orderBy;
            queryModel->setQuery(statement, connection.db());
            const QSqlRecord record = queryModel->record();
            filterColumn = record.indexOf(QStringLiteral("name"));
            pane->setup(queryModel, filterColumn, record.indexOf(QStringLiteral("description")));
        }
    }
    setupUi(list, pane, preset);
    // Set after setupUi(), because a list view ignores a column its current model does not have.
    list->setModelColumn(filterColumn);
    noSelectionText = catalogue.noSelection.arg(cancelButton->text());
}

QVariant NameDescEditor::selectedValue(const QString& field) const
{
    return selectedField(queryModel, field);
}

unsigned int NameDescEditor::selectedId() const
{
    return selectedValue(QStringLiteral("id")).toUInt();
}

QString NameDescEditor::selectedName() const
{
    return selectedValue(QStringLiteral("name")).toString();
}

bool NameDescEditor::mayStore(const QString& name, unsigned int id, VSqlDatabase& db)
{
    Q_UNUSED(name)
    Q_UNUSED(id)
    Q_UNUSED(db)
    return true;
}

void NameDescEditor::addNew()
{
    EditDialog::addNew();
    m_entry.editNew();
}

void NameDescEditor::editSelected()
{
    EditDialog::editSelected();
    beginEditing(m_entry, queryModel, pane->fields());
}

// An empty name is reported before the entry is asked to store anything. All other checks and
// messages travel in the Save as callbacks, which capture the name by value.
void NameDescEditor::store()
{
    const QString name = pane->name();
    if (name.isEmpty()) {
        emit error(m_catalogue.emptyName);
        return;
    }
    CatalogueEntry::Save save;
    save.name = name;
    save.fields = pane->fields();
    save.mayStore = [this, name](VSqlDatabase& db, unsigned int id) { return mayStore(name, id, db); };
    // Both texts are filled in by one arg() call, so a name that contains "%2" is not taken for a
    // placeholder.
    save.failed = [this, name](const QString& serverText) { return m_catalogue.storeFailed.arg(name, serverText); };
    // Stays unset for catalogues whose names may repeat.
    if (!m_catalogue.duplicateName.isEmpty())
        save.duplicate = m_catalogue.duplicateName.arg(name);
    save.connectFailedText = m_catalogue.noConnection;
    save.report = [this](const QString& message) { emit error(message); };
    save.inform = [this](const QString& message) { emit information(message); };
    showStore(m_entry, m_entry.store(save), queryModel);
}
