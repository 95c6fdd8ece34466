#include "model/cachedstatement.h"

#include <vsqldatabase.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

#include <map>

struct CachedStatement::Kept
{
    explicit Kept(const QSqlDatabase& db)
        : query(db)
    {
    }
    QSqlQuery query;
    bool prepared = false;
    bool borrowed = false;
};

namespace {

// What one connection keeps, and the session it was kept for.
struct Connection
{
    QPointer<QSqlDriver> driver;
    const void* handle = nullptr;
    // The framework's number of the session the statements were kept for.
    quint64 opened = 0;
    quint64 session = 0;
    std::map<QString, std::shared_ptr<CachedStatement::Kept>> statements;
};

using Connections = std::map<QString, Connection>;

quint64 lastSession = 0;

void dropAll();

Connections& connections()
{
    static Connections* kept = [] {
        // The queries go while the application, its drivers and their
        // client library are all still there.
        qAddPostRoutine(dropAll);
        return new Connections;
    }();
    return *kept;
}

void dropAll()
{
    connections().clear();
}

bool keepsStatements(const QSqlDatabase& db)
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && db.isOpen() && db.driver()
        && db.driver()->dbmsType() == QSqlDriver::MySqlServer;
}

// The client library's connection object. Freed on close, its address is
// often given to the next one: it tells a new session only sometimes.
const void* handleOf(const QSqlDriver* driver)
{
    const QVariant handle = driver->handle();
    if (!handle.isValid() || !QByteArray(handle.typeName()).endsWith('*'))
        return nullptr;
    return *static_cast<const void* const*>(handle.constData());
}

void renew(Connection& connection, QSqlDriver* driver, const void* handle, quint64 opened)
{
    connection.statements.clear();
    connection.handle = handle;
    connection.opened = opened;
    connection.session = ++lastSession;
    if (connection.driver == driver)
        return;
    connection.driver = driver;
    // A connection removed from the program takes its statements along.
    QObject::connect(driver, &QObject::destroyed, [] {
        Connections& all = connections();
        for (auto it = all.begin(); it != all.end();) {
            if (it->second.driver.isNull())
                it = all.erase(it);
            else
                ++it;
        }
    });
}

// The record of db's connection, emptied when it was kept for another
// session; none where nothing is kept.
Connection* connectionOf(const QSqlDatabase& db)
{
    if (!keepsStatements(db))
        return nullptr;
    Connection& connection = connections()[db.connectionName()];
    QSqlDriver* driver = db.driver();
    const void* handle = handleOf(driver);
    // Every open through the framework counts; the handle's address tells a
    // new session of a connection opened elsewhere only sometimes.
    const quint64 opened = VSqlDatabase::session(db);
    if (connection.session == 0 || connection.driver != driver || connection.handle != handle
        || connection.opened != opened)
        renew(connection, driver, handle, opened);
    return &connection;
}

std::shared_ptr<CachedStatement::Kept> prepared(const QSqlDatabase& db, const QString& statement)
{
    auto kept = std::make_shared<CachedStatement::Kept>(db);
    kept->prepared = kept->query.prepare(statement);
    return kept;
}

// Qt runs a prepared statement by resetting it on the server first; a reset
// that failed sent nothing, so the statement did not run.
bool sentNothing(const QSqlError& error)
{
    return error.driverText().endsWith(QCoreApplication::translate("QMYSQLResult", "Unable to reset statement"));
}

}

CachedStatement::CachedStatement(const QSqlDatabase& db, const QString& statement)
    : m_db(db)
    , m_statement(statement)
{
    if (Connection* connection = connectionOf(db)) {
        const auto found = connection->statements.find(statement);
        if (found != connection->statements.end() && !found->second->borrowed) {
            m_kept = found->second;
        } else {
            m_kept = prepared(db, statement);
            if (found == connection->statements.end() && m_kept->prepared)
                connection->statements.emplace(statement, m_kept);
        }
    } else {
        m_kept = prepared(db, statement);
    }
    m_kept->borrowed = true;
    m_query = &m_kept->query;
}

CachedStatement::~CachedStatement()
{
    m_query->finish();
    m_kept->borrowed = false;
}

void CachedStatement::bindValue(const QString& placeholder, const QVariant& value)
{
    m_values.append(qMakePair(placeholder, value));
    m_query->bindValue(placeholder, value);
}

bool CachedStatement::exec()
{
    if (m_query->exec())
        return true;
    if (!m_kept->prepared || !sentNothing(m_query->lastError()))
        return false;
    Connection* connection = connectionOf(m_db);
    if (connection)
        renew(*connection, m_db.driver(), handleOf(m_db.driver()), VSqlDatabase::session(m_db));
    std::shared_ptr<Kept> fresh = prepared(m_db, m_statement);
    if (connection && fresh->prepared)
        connection->statements[m_statement] = fresh;
    m_kept->borrowed = false;
    m_kept = fresh;
    m_kept->borrowed = true;
    m_query = &m_kept->query;
    for (const auto& value : qAsConst(m_values))
        m_query->bindValue(value.first, value.second);
    return m_query->exec();
}

quint64 CachedStatement::session(const QSqlDatabase& db)
{
    const Connection* connection = connectionOf(db);
    return connection ? connection->session : 0;
}

int CachedStatement::keptCount(const QSqlDatabase& db)
{
    const Connection* connection = connectionOf(db);
    return connection ? int(connection->statements.size()) : 0;
}
