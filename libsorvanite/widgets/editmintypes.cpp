#include "editmintypes.h"
#include "detailswidgetnamedesc.h"
#include "minvalidator.h"
#include "sqlsupport_p.h"

#include "vpushbutton.h"

#include <QListView>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

EditMinTypes::EditMinTypes(QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(QString());
}

EditMinTypes::EditMinTypes(QString name, QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
    init(name);
}

EditMinTypes::~EditMinTypes()
{
    closeAndReleaseModels();
    delete queryModel;
}

void EditMinTypes::init(QString preset)
{
    setObjectName(QStringLiteral("editMinTypes"));
    setWindowTitle(tr("Add / Edit MIN Types"));
    listCaption = tr("Existing Types");
    validator = new MINValidator(this);
    queryModel = new QSqlQueryModel(this);
    sourceModel = queryModel;
    pane = new DetailsWidgetNameDesc(this);
    QListView* list = new QListView(this);
    {
        VConnectionScope connection;
        if (connection.isOpen()) {
            queryModel->setQuery(QStringLiteral("SELECT * FROM sorvanite_mintypes"), connection.db());
            const QSqlRecord record = queryModel->record();
            nameColumn = record.indexOf(QStringLiteral("name"));
            pane->setup(queryModel, nameColumn, record.indexOf(QStringLiteral("description")));
        }
    }
    filterColumn = nameColumn;
    setupUi(list, pane, preset);
    list->setModelColumn(nameColumn);
    noSelectionText = tr("Please select a MIN type or press %1 to abort").arg(cancelButton->text());
}

bool EditMinTypes::hasCurrentRow() const
{
    return queryModel && currentIndex.row() >= 0 && currentIndex.column() >= 0 && currentIndex.model();
}

unsigned int EditMinTypes::selectedId() const
{
    return selectedField(queryModel, QStringLiteral("id")).toUInt();
}

QString EditMinTypes::selectedName() const
{
    return selectedField(queryModel, QStringLiteral("name")).toString();
}

void EditMinTypes::editSelected()
{
    if (hasCurrentRow()) {
        const QString name = queryModel->record(currentIndex.row()).value(QStringLiteral("name")).toString();
        if (validator->isSupported(name)) {
            emit warning(tr("MIN Types, which are provided by a plugin can not be changed!"));
            return;
        }
    }
    EditDialog::editSelected();
}

void EditMinTypes::store()
{
    const QString name = pane->name();
    if (name.isEmpty()) {
        emit error(tr("An empty name is not allowed!"));
        return;
    }
    VConnectionScope connection;
    if (!connection.isOpen()) {
        emit error(tr("Could not connect to database"));
        return;
    }
    const bool update = hasCurrentRow();
    const unsigned int id = update ? queryModel->record(currentIndex.row()).value(QStringLiteral("id")).toUInt() : 0;

    // Look-ups by name must stay unambiguous.
    QSqlQuery query(connection.db());
    query.prepare(QStringLiteral("SELECT id FROM sorvanite_mintypes WHERE name=:name AND id<>:id"));
    query.bindValue(QStringLiteral(":name"), boundText(name));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        emit error(tr("Could not add or update MIN type %1\nQuery: %2\nError: %3")
                       .arg(name, query.lastQuery(), query.lastError().text()));
        return;
    }
    if (query.next()) {
        emit error(tr("A MIN type named %1 already exists!").arg(name));
        return;
    }

    if (update) {
        query.prepare(QStringLiteral("UPDATE sorvanite_mintypes SET name=:name, description=:description WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), id);
    } else {
        query.prepare(QStringLiteral("INSERT INTO sorvanite_mintypes (name, description) VALUES(:name, :description)"));
    }
    query.bindValue(QStringLiteral(":name"), boundText(name));
    query.bindValue(QStringLiteral(":description"), boundText(pane->description()));
    if (!query.exec()) {
        emit error(tr("Could not add or update MIN type %1\nQuery: %2\nError: %3")
                       .arg(name, query.lastQuery(), query.lastError().text()));
        return;
    }
    queryModel->setQuery(queryModel->query().lastQuery(), connection.db());
    connection.release();
    postStore(name);
}
