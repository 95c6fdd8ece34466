#include "widgets/namedesceditor.h"
#include "widgets/detailswidgetnamedesc.h"
#include "model/sqlsupport_p.h"

#include "vpushbutton.h"

#include <QListView>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

NameDescEditor::NameDescEditor(QWidget* parent, Qt::WindowFlags f)
    : EditDialog(parent, f)
{
}

NameDescEditor::~NameDescEditor()
{
    closeAndReleaseModels();
    delete queryModel;
}

void NameDescEditor::setup(const Catalogue& catalogue, QString preset)
{
    m_catalogue = catalogue;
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

void NameDescEditor::store()
{
    const QString name = pane->name();
    if (name.isEmpty()) {
        emit error(m_catalogue.emptyName);
        return;
    }
    VConnectionScope connection;
    if (!connection.isOpen()) {
        emit error(m_catalogue.noConnection);
        return;
    }
    const bool update = currentIndex.row() >= 0 && currentIndex.column() >= 0 && currentIndex.model();
    const unsigned int id = update ? queryModel->record(currentIndex.row()).value(QStringLiteral("id")).toUInt() : 0;
    if (!mayStore(name, id, connection.db()))
        return;
    QSqlQuery query(connection.db());
    if (update) {
        query.prepare(QStringLiteral("UPDATE %1 SET name=:name, description=:description WHERE id=:id")
                          .arg(m_catalogue.table));
        query.bindValue(QStringLiteral(":id"), id);
    } else {
        query.prepare(QStringLiteral("INSERT INTO %1 (name, description) VALUES(:name, :description)")
                          .arg(m_catalogue.table));
    }
    query.bindValue(QStringLiteral(":name"), boundText(name));
    query.bindValue(QStringLiteral(":description"), boundText(pane->description()));
    if (!query.exec()) {
        emit error(m_catalogue.storeFailed.arg(name, query.lastError().text()));
        return;
    }
    queryModel->setQuery(queryModel->query().lastQuery(), connection.db());
    connection.release();
    postStore(name);
}
