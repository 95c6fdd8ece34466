#include "model/currentuser.h"

#include <vconnectionscope.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool lookUp(QSqlQuery& query, const QString& userName)
{
    query.prepare(QStringLiteral("SELECT id FROM sorvanite_users WHERE userName=:userName"));
    query.bindValue(QStringLiteral(":userName"), userName);
    return query.exec() && query.first();
}

unsigned int idOnDefaultConnection(bool onlyWhenSingle)
{
    VConnectionScope connection;
    if (!connection.isOpen())
        return 0;
    QSqlQuery query(connection.db());
    if (!lookUp(query, connection.db().userName()))
        return 0;
    if (onlyWhenSingle && query.size() != 1)
        return 0;
    return query.value(0).toUInt();
}

}

namespace CurrentUser {

unsigned int id()
{
    return idOnDefaultConnection(false);
}

unsigned int soleId()
{
    return idOnDefaultConnection(true);
}

unsigned int id(const QSqlDatabase& db, QSqlQuery& query)
{
    return lookUp(query, db.userName()) ? query.value(0).toUInt() : 0;
}

}
