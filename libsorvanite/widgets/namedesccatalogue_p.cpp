/*
 * Reads and writes name-and-description tables with SQL that the caller supplies. load() fills the
 * model and tells the pane its columns; store() writes one row and reloads the same model, each
 * within its own connection scope.
 */
#include "namedesccatalogue_p.h"
#include "sqlsupport_p.h"
#include "detailswidgetnamedesc.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace NameDescCatalogue {

int load(QSqlQueryModel* model, DetailsWidgetNameDesc* pane, const QString& listQuery)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return -1;
    model->setQuery(listQuery, connection.db());
    const QSqlRecord record = model->record();
    pane->setup(model, record.indexOf(QStringLiteral("name")), record.indexOf(QStringLiteral("description")));
    return record.indexOf(QStringLiteral("name"));
}

Result store(QSqlQueryModel* model, const QModelIndex& current, const QString& update, const QString& insert,
             const QString& name, const QString& description, QString& lastQuery, QString& dbError)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return Result::NoConnection;
    QSqlQuery query(connection.db());
    // The row is used on the model directly, so the index must belong to it and not to a proxy on
    // top.
    if (current.row() >= 0 && current.column() >= 0 && current.model()) {
        query.prepare(update);
        query.bindValue(QStringLiteral(":id"), model->record(current.row()).value(QStringLiteral("id")).toUInt());
    } else {
        query.prepare(insert);
    }
    // Both statements must carry :name and :description, the UPDATE also :id.
    query.bindValue(QStringLiteral(":name"), boundText(name));
    query.bindValue(QStringLiteral(":description"), boundText(description));
    if (!query.exec()) {
        lastQuery = query.lastQuery();
        dbError = query.lastError().text();
        return Result::Failed;
    }
    // Runs the list query again, which resets the model: indexes taken before, `current` included,
    // are stale afterwards.
    model->setQuery(model->query().lastQuery(), connection.db());
    return Result::Stored;
}

}
