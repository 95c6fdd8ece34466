#include "model/currentuser.h"
#include "model/cachedstatement.h"

#include <vconnectionscope.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Where a look-up was made: the same id holds only for the same login and
// database on the same session of the same connection.
struct Login
{
    quint64 session = 0;
    QString connection;
    QString database;
    QString user;
    QString host;
    int port = -1;

    static Login of(const QSqlDatabase& db)
    {
        return Login{ CachedStatement::session(db), db.connectionName(), db.databaseName(), db.userName(),
                      db.hostName(), db.port() };
    }
    bool operator==(const Login& other) const
    {
        return session == other.session && connection == other.connection && database == other.database
            && user == other.user && host == other.host && port == other.port;
    }
};

// The last look-up's login and result, on the application's thread.
Login lastLogin;
unsigned int lastId = 0;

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

QString idExpression()
{
    // The login as the client gave it, as userName() of its connection:
    // USER() is "login@host", and a login may hold "@" itself (an e-mail
    // address), so only the host behind the last "@" is cut off.
    return QStringLiteral("(SELECT id FROM sorvanite_users WHERE userName=LEFT(USER(), CHAR_LENGTH(USER()) - "
                          "LOCATE('@', REVERSE(USER()))) ORDER BY id LIMIT 1)");
}

unsigned int soleId()
{
    return idOnDefaultConnection(true);
}

unsigned int id(const QSqlDatabase& db, QSqlQuery& query)
{
    const unsigned int found = lookUp(query, db.userName()) ? query.value(0).toUInt() : 0;
    // Sessions are told apart on the application's thread only, so only
    // its look-ups are kept.
    const Login login = Login::of(db);
    if (login.session != 0) {
        lastLogin = login;
        lastId = found;
    }
    return found;
}

unsigned int knownId(const QSqlDatabase& db)
{
    const Login login = Login::of(db);
    return login.session != 0 && login == lastLogin ? lastId : 0;
}

}
