#include "namedesceditor.h"
#include "detailswidgetnamedesc.h"
#include "sqlsupport_p.h"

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
            queryModel->setQuery(QStringLiteral("SELECT * FROM %1").arg(catalogue.table), connection.db());
            const QSqlRecord record = queryModel->record();
            filterColumn = record.indexOf(QStringLiteral("name"));
            pane->setup(queryModel, filterColumn, record.indexOf(QStringLiteral("description")));
        }
    }
    setupUi(list, pane, preset);
    list->setModelColumn(filterColumn);
    noSelectionText = catalogue.noSelection.arg(cancelButton->text());
}

unsigned int NameDescEditor::selectedId() const
{
    return selectedField(queryModel, QStringLiteral("id")).toUInt();
}

QString NameDescEditor::selectedName() const
{
    return selectedField(queryModel, QStringLiteral("name")).toString();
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
    QSqlQuery query(connection.db());
    if (currentIndex.row() >= 0 && currentIndex.column() >= 0 && currentIndex.model()) {
        query.prepare(QStringLiteral("UPDATE %1 SET name=:name, description=:description WHERE id=:id")
                          .arg(m_catalogue.table));
        query.bindValue(QStringLiteral(":id"), queryModel->record(currentIndex.row()).value(QStringLiteral("id")).toUInt());
    } else {
        query.prepare(QStringLiteral("INSERT INTO %1 (name, description) VALUES(:name, :description)")
                          .arg(m_catalogue.table));
    }
    query.bindValue(QStringLiteral(":name"), boundText(name));
    query.bindValue(QStringLiteral(":description"), boundText(pane->description()));
    if (!query.exec()) {
        emit error(m_catalogue.storeFailed.arg(name, query.lastQuery(), query.lastError().text()));
        return;
    }
    queryModel->setQuery(queryModel->query().lastQuery(), connection.db());
    postStore(name);
}
