#include "vsqldatabase.h"
#include "vtransactionscope.h"
#include "vservererror.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <cerrno>
#include <mysql.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

QString defaultName()
{
    return QLatin1String(QSqlDatabase::defaultConnection);
}

QString groupName()
{
    return QStringLiteral("database");
}

// A thread's own copy of the default connection. Qt deletes the holder when the
// thread finishes (before QThread::wait() returns), which removes the copy.
class ThreadCopy
{
public:
    explicit ThreadCopy(const QString& name) : name(name) {}
    ~ThreadCopy()
    {
        if (!QSqlDatabase::contains(name))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    const QString name;
};

QThreadStorage<ThreadCopy*>& threadCopies()
{
    static QThreadStorage<ThreadCopy*> copies;
    return copies;
}

QAtomicInteger<quint32> copyCounter;

QAtomicInt timeoutCap;
QAtomicInt sessionCheck(1);
thread_local bool longStatements = false;

// What each connection was opened with, by connection name.
struct Opened
{
    quint64 session = 0;
    int readTimeout = 0;
    // The client's handle and server thread whose session was given its
    // isolation: another pair is a session opened elsewhere.
    const void* client = nullptr;
    unsigned long thread = 0;
};
QMutex openedLock;
QHash<QString, Opened> opened;
QAtomicInteger<quint64> sessionCounter;

// The default connection on its own thread: a failed open that had to wait
// for its timeout is not tried again until the thread's event loop runs,
// so that one operation waits for an absent server only once. And whether
// the server could not be reached when last tried.
bool gaveUpThisTurn = false;
bool serverOutOfReach = false;
// The driver of a default connection whose session was lost and could not
// be opened again yet: the session still wants it open.
QPointer<QSqlDriver> reopenPending;
// Whether the default connection's socket was looked at in this turn of the
// event loop: a search asks for the connection for every row, and one look
// per operation finds a session the server ended between operations.
bool sessionSeenThisTurn = false;

// The client library's handle of a connection: the one way to the library
// below Qt's MySQL driver.
MYSQL* clientHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "MYSQL*") != 0)
        return nullptr;
    return *static_cast<MYSQL* const*>(handle.constData());
}

// The client library's socket of an open connection; -1 once the library
// gave the connection up, -2 when it cannot be told.
int clientSocket(const QSqlDatabase& db)
{
    MYSQL* client = clientHandle(db);
    return client ? int(mysql_get_socket(client)) : -2;
}

bool isMySql(const QSqlDatabase& db)
{
    return db.driver() && db.driver()->dbmsType() == QSqlDriver::MySqlServer;
}

// A store's transaction reads committed rows, so that its locking reads lock
// the rows they find and no gap beside them. Repeatable read would lock the
// gap after a medium's last row as well, and after the newest medium that
// gap reaches to the end of the table: every other user's new medium would
// wait for the store to end. Set once for the session, since a statement
// that sets it per transaction costs a store more than its begin. A server
// that logs statements as they are written (binlog_format STATEMENT)
// refuses writes at that level, and keeps its own.
QString readCommittedAssignment()
{
    return QStringLiteral("SESSION tx_isolation = IF(@@log_bin AND @@SESSION.binlog_format = 'STATEMENT', "
                          "@@SESSION.tx_isolation, 'READ-COMMITTED')");
}

// Notes db's present session as one with its isolation set.
void noteIsolated(const QSqlDatabase& db, MYSQL* client)
{
    QMutexLocker lock(&openedLock);
    Opened& entry = opened[db.connectionName()];
    entry.client = client;
    entry.thread = client ? mysql_thread_id(client) : 0;
}

int capped(int seconds)
{
    const int cap = timeoutCap.loadRelaxed();
    return cap > 0 && cap < seconds ? cap : seconds;
}

// The given options with the timeouts added that they do not name
// themselves; the read timeout in effect goes to readTimeout.
QString withTimeouts(const QString& options, int connectTimeout, int readWriteTimeout, int* readTimeout)
{
    QStringList merged;
    QStringList named;
    *readTimeout = capped(readWriteTimeout);
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        merged << option;
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        named << name;
        if (name == QLatin1String("MYSQL_OPT_READ_TIMEOUT"))
            *readTimeout = option.section(QLatin1Char('='), 1).trimmed().toInt();
    }
    const auto add = [&](const QString& name, int seconds) {
        if (!named.contains(name))
            merged << name + QLatin1Char('=') + QString::number(capped(seconds));
    };
    add(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT"), connectTimeout);
    add(QStringLiteral("MYSQL_OPT_READ_TIMEOUT"), readWriteTimeout);
    add(QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT"), readWriteTimeout);
    return merged.join(QLatin1Char(';'));
}

// The driver of VSqlDatabase::refused(): never open, so every statement is
// refused before it reaches its result.
class RefusedResult : public QSqlResult
{
public:
    explicit RefusedResult(const QSqlDriver* driver) : QSqlResult(driver) {}

protected:
    QVariant data(int) override { return QVariant(); }
    bool isNull(int) override { return true; }
    bool reset(const QString&) override { return false; }
    bool fetch(int) override { return false; }
    bool fetchFirst() override { return false; }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return -1; }
};

class RefusedDriver : public QSqlDriver
{
public:
    bool hasFeature(DriverFeature) const override { return false; }
    bool open(const QString&, const QString&, const QString&, const QString&, int, const QString&) override
    {
        setOpenError(true);
        return false;
    }
    void close() override {}
    QSqlResult* createResult() const override { return new RefusedResult(this); }
};

// The default connection belongs to the application's main thread.
bool onOwnerThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

bool isDefaultOnOwner(const QSqlDatabase& db)
{
    return db.connectionName() == defaultName() && onOwnerThread();
}

// The default connection of the owner thread, opened again when its session
// is gone and no transaction of the thread depends on it.
void renewLostSession(QSqlDatabase& db)
{
    if (!db.isValid() || VTransactionScope::openOnThisThread())
        return;
    if (db.isOpen()) {
        // A statement that lost the session left the library without a
        // socket, which costs nothing to see; whether the server ended the
        // session in the meantime is looked at once per turn.
        if (sessionSeenThisTurn) {
            const int fd = sessionCheck.loadRelaxed() && isMySql(db) ? clientSocket(db) : -2;
            if (fd >= 0 || fd == -2)
                return;
        } else if (!VSqlDatabase::sessionLost(db)) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                sessionSeenThisTurn = true;
                QTimer::singleShot(0, app, [] { sessionSeenThisTurn = false; });
            }
            return;
        }
        serverOutOfReach = true;
        db.close();
    } else if (reopenPending.isNull() || reopenPending != db.driver()) {
        return;
    }
    reopenPending = VSqlDatabase::openConnection(db) ? nullptr : db.driver();
}

} // namespace

VSqlDatabase::LongStatements::LongStatements()
    : m_outer(longStatements)
{
    longStatements = true;
}

VSqlDatabase::LongStatements::~LongStatements()
{
    longStatements = m_outer;
}

VSqlDatabase::VSqlDatabase() = default;

VSqlDatabase::VSqlDatabase(const QSqlDatabase& other)
    : QSqlDatabase(other)
{
}

// The handle owns the driver.
VSqlDatabase::VSqlDatabase(QSqlDriver* driver)
    : QSqlDatabase(driver)
{
}

VSqlDatabase VSqlDatabase::refused()
{
    return VSqlDatabase(new RefusedDriver);
}

bool VSqlDatabase::connectionLost(const QSqlError& error)
{
    using namespace VServerError;
    switch (code(error)) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_SERVER_SHUTDOWN:
    case ER_CONNECTION_KILLED:
    case ER_CLIENT_INTERACTION_TIMEOUT:
        return true;
    default:
        return false;
    }
}

bool VSqlDatabase::notAnswered(const QSqlError& error)
{
    using namespace VServerError;
    // No server at the socket or the port, or no such host.
    const int number = code(error);
    return connectionLost(error) || number == CR_CONNECTION_ERROR || number == CR_CONN_HOST_ERROR
        || number == CR_UNKNOWN_HOST;
}

bool VSqlDatabase::cannotServe(const QSqlError& error)
{
    return VServerError::is(error, VServerError::ER_UNKNOWN_COM_ERROR);
}

// A Galera node tells whether it takes statements; its status is read even
// where every table is refused.
bool VSqlDatabase::serves(const QSqlDatabase& db)
{
    if (!db.isOpen() || !isMySql(db))
        return true;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                   "WHERE VARIABLE_NAME = 'WSREP_READY'")))
        return !cannotServe(query.lastError());
    return !query.next() || query.value(0).toString().compare(QLatin1String("OFF"), Qt::CaseInsensitive) != 0;
}

QString VSqlDatabase::cannotServeText()
{
    return QCoreApplication::translate("VSqlDatabase",
                                       "The database server cannot store or read anything now: it is a cluster "
                                       "node that is cut off from the others or not ready yet. Please try again in "
                                       "a moment.");
}

void VSqlDatabase::dropSession(QSqlDatabase& db)
{
    if (!db.isOpen())
        return;
    db.close();
    if (isDefaultOnOwner(db))
        reopenPending = db.driver();
}

bool VSqlDatabase::sessionLost(const QSqlDatabase& db)
{
    if (!sessionCheck.loadRelaxed() || !db.isOpen() || !isMySql(db))
        return false;
    const int fd = clientSocket(db);
    if (fd == -2)
        return false;
    // The library closes its socket when a statement lost the connection.
    if (fd < 0)
        return true;
    // Between statements the server sends nothing; a socket that reads as
    // closed is a session the server ended. Pending bytes alone (a TLS
    // record) prove nothing.
    pollfd watch{ fd, short(POLLIN | POLLRDHUP), 0 };
    if (::poll(&watch, 1, 0) <= 0)
        return false;
    if (watch.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))
        return true;
    char byte;
    const ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void VSqlDatabase::keepReadCommitted(const QSqlDatabase& db)
{
    MYSQL* client = db.isOpen() && isMySql(db) ? clientHandle(db) : nullptr;
    if (!client)
        return;
    {
        QMutexLocker lock(&openedLock);
        const auto entry = opened.constFind(db.connectionName());
        if (entry != opened.constEnd() && entry->client == client && entry->thread == mysql_thread_id(client))
            return;
    }
    QSqlQuery query(db);
    // A server that refuses it is not asked again in this session; a lost
    // one fails the statement that follows.
    if (!query.exec(QLatin1String("SET ") + readCommittedAssignment())
        && VSqlDatabase::connectionLost(query.lastError()))
        return;
    noteIsolated(db, client);
}

quint64 VSqlDatabase::session(const QSqlDatabase& db)
{
    QMutexLocker lock(&openedLock);
    return opened.value(db.connectionName()).session;
}

int VSqlDatabase::readTimeout(const QSqlDatabase& db)
{
    QMutexLocker lock(&openedLock);
    return opened.value(db.connectionName()).readTimeout;
}

int VSqlDatabase::inTransactionAfterLastAnswer(const QSqlDatabase& db)
{
    MYSQL* mysql = clientHandle(db);
    unsigned int status = 0;
    if (!mysql || mysql_errno(mysql) != 0 || mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0)
        return -1;
    return (status & SERVER_STATUS_IN_TRANS) ? 1 : 0;
}

int VSqlDatabase::lockWaitTimeout(int readTimeout)
{
    return qMax(1, readTimeout / 4);
}

bool VSqlDatabase::serverUnreachable()
{
    if (!onOwnerThread() || !QSqlDatabase::contains(defaultName()))
        return false;
    const QSqlDatabase db = QSqlDatabase::database(defaultName(), false);
    if (db.isOpen())
        return sessionLost(db);
    return serverOutOfReach;
}

QString VSqlDatabase::serverUnreachableText()
{
    return QCoreApplication::translate("VSqlDatabase",
                                       "The database server does not answer. Please check that it is running "
                                       "and can be reached, then try again.");
}

QString VSqlDatabase::openRefusalText(const QSqlDatabase& db, const QSqlError& error)
{
    using namespace VServerError;
    switch (code(error)) {
    case ER_ACCESS_DENIED_ERROR:
        return QCoreApplication::translate("VSqlDatabase", "the database server refused the user name %1 or its "
                                                           "password")
            .arg(db.userName());
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
        return QCoreApplication::translate("VSqlDatabase", "no database server answered at the host, port or "
                                                           "socket given");
    default:
        return QString();
    }
}

bool VSqlDatabase::openConnection(QSqlDatabase& db)
{
    if (longStatements)
        return openConnection(db, defaultConnectTimeout, longReadWriteTimeout);
    if (db.connectionName() == defaultName())
        return openConnection(db, defaultConnectTimeout, defaultReadWriteTimeout);
    return openConnection(db, defaultConnectTimeout, workerReadWriteTimeout);
}

bool VSqlDatabase::openConnection(QSqlDatabase& db, int connectTimeout, int readWriteTimeout)
{
    QSqlDriver* driver = db.driver();
    const bool mysql = driver && driver->dbmsType() == QSqlDriver::MySqlServer;
    if (!mysql)
        return db.open();
    const bool guiDefault = isDefaultOnOwner(db);
    // The attempt that gave up a moment ago left its error in place.
    if (guiDefault && gaveUpThisTurn)
        return false;
    int readSeconds = 0;
    const QString options = withTimeouts(db.connectOptions(), connectTimeout, readWriteTimeout, &readSeconds);
    QElapsedTimer waited;
    waited.start();
    // Straight to the driver: the connection's own options stay what the user
    // gave, for the settings and for the copies made from it.
    if (!driver->open(db.databaseName(), db.userName(), db.password(), db.hostName(), db.port(), options)) {
        if (guiDefault) {
            // A server that is not there says so itself; one that let us
            // wait did not answer.
            const QSqlError error = db.lastError();
            serverOutOfReach = VSqlDatabase::connectionLost(error)
                || (VSqlDatabase::notAnswered(error) && waited.elapsed() >= 1000);
            if (waited.elapsed() >= 1000 && !gaveUpThisTurn && QCoreApplication::instance()) {
                gaveUpThisTurn = true;
                QTimer::singleShot(0, QCoreApplication::instance(), [] { gaveUpThisTurn = false; });
            }
        }
        return false;
    }
    if (guiDefault) {
        serverOutOfReach = false;
        reopenPending = nullptr;
    }
    {
        QMutexLocker lock(&openedLock);
        opened.insert(db.connectionName(), Opened{ sessionCounter.fetchAndAddRelaxed(1) + 1, readSeconds });
    }
    MYSQL* client = clientHandle(db);
    {
        // A statement that waits for another session's lock ends with the
        // server's lock wait error before the read gives up on the server,
        // so that a wait is never told as a lost connection: a row's lock,
        // and a table's or the whole server's (a backup's global read lock,
        // LOCK TABLES, a cluster node giving its state to another). A server
        // set to wait less keeps its setting.
        const QString waits = QStringLiteral("SET NAMES utf8mb4, "
                                             "SESSION innodb_lock_wait_timeout = LEAST(@@GLOBAL.innodb_lock_wait_timeout, %1), "
                                             "SESSION lock_wait_timeout = LEAST(@@GLOBAL.lock_wait_timeout, %1)")
                                  .arg(lockWaitTimeout(readSeconds));
        // A session left idle within its transaction for longer than its
        // client would wait for an answer is one the client gave up (a
        // program gone, a link that hangs): the server ends it, and the
        // rows it held with it, instead of keeping it for hours. Servers
        // without the limit (MySQL) keep the rest.
        const QString idle = QStringLiteral(", SESSION idle_transaction_timeout = "
                                            "IF(@@GLOBAL.idle_transaction_timeout BETWEEN 1 AND %1, "
                                            "@@GLOBAL.idle_transaction_timeout, %1)")
                                 .arg(readSeconds);
        const QString isolation = QLatin1String(", ") + readCommittedAssignment();
        // Servers that know fewer of them keep the ones they do not know.
        QSqlQuery names(db);
        bool set = names.exec(waits + isolation + idle);
        if (!set && VServerError::is(names.lastError(), VServerError::ER_UNKNOWN_SYSTEM_VARIABLE))
            set = names.exec(waits + isolation);
        if (!set && VServerError::is(names.lastError(), VServerError::ER_UNKNOWN_SYSTEM_VARIABLE))
            set = names.exec(waits);
        if (!set)
            qWarning("VSqlDatabase: the connection keeps its character set, lock waits and isolation: %s",
                     qPrintable(names.lastError().text()));
    }
    noteIsolated(db, client);
    return true;
}

bool VSqlDatabase::open()
{
    return openConnection(*this);
}

bool VSqlDatabase::open(const QString& user, const QString& password)
{
    setUserName(user);
    setPassword(password);
    return openConnection(*this);
}

VSqlDatabase VSqlDatabase::database(const QString& connectionName)
{
    if (connectionName != defaultName())
        return VSqlDatabase(QSqlDatabase::database(connectionName, false));
    if (onOwnerThread()) {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        renewLostSession(db);
        return VSqlDatabase(db);
    }

    // Qt hands out connections only on the thread that made them.
    QThreadStorage<ThreadCopy*>& copies = threadCopies();
    if (copies.hasLocalData() && QSqlDatabase::contains(copies.localData()->name))
        return VSqlDatabase(QSqlDatabase::database(copies.localData()->name, false));

    const QString name = copies.hasLocalData()
        ? copies.localData()->name
        : QStringLiteral("%1@%2-%3").arg(connectionName)
              .arg(quintptr(QThread::currentThreadId()), 0, 16)
              .arg(copyCounter.fetchAndAddRelaxed(1) + 1);
    const QSqlDatabase copy = QSqlDatabase::cloneDatabase(connectionName, name);
    if (!copy.isValid())
        return VSqlDatabase();
    if (!copies.hasLocalData())
        copies.setLocalData(new ThreadCopy(name));
    return VSqlDatabase(copy);
}

bool VSqlDatabase::setupDefaultConnection()
{
    if (QSqlDatabase::contains(defaultName()))
        return QSqlDatabase::database(defaultName(), false).isValid();

    QSettings settings;
    settings.beginGroup(groupName());
    QString driver = settings.value(QStringLiteral("driver")).toString();
    if (driver.isEmpty())
        driver = QStringLiteral("QMYSQL");
    bool portOk = false;
    const int port = settings.value(QStringLiteral("port")).toInt(&portOk);

    QSqlDatabase db = QSqlDatabase::addDatabase(driver);
    db.setHostName(settings.value(QStringLiteral("host")).toString());
    db.setPort(portOk ? port : -1);
    db.setDatabaseName(settings.value(QStringLiteral("name")).toString());
    db.setUserName(settings.value(QStringLiteral("user")).toString());
    db.setPassword(settings.value(QStringLiteral("password")).toString());
    db.setConnectOptions(settings.value(QStringLiteral("options")).toString());
    return db.isValid();
}

void VSqlDatabase::configureDefaultConnection(const QString& driver, const QString& host, int port,
                                              const QString& database, const QString& user,
                                              const QString& password, const QString& connectOptions)
{
    const QString name = defaultName();
    const QString wanted = driver.isEmpty() ? QStringLiteral("QMYSQL") : driver;
    // New values: whatever was lost belonged to the old ones.
    if (onOwnerThread()) {
        reopenPending = nullptr;
        serverOutOfReach = false;
    }
    if (QSqlDatabase::contains(name)) {
        bool sameDriver;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
            sameDriver = db.driverName() == wanted;
        }
        if (!sameDriver)
            QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(wanted);
    db.setHostName(host);
    db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(connectOptions);
}

#ifdef VORMAK_TEST_HOOKS
void VSqlDatabase::setTimeoutCapForTesting(int seconds)
{
    timeoutCap.storeRelaxed(qMax(0, seconds));
}

void VSqlDatabase::setSessionCheckForTesting(bool enabled)
{
    sessionCheck.storeRelaxed(enabled ? 1 : 0);
}
#endif

void VSqlDatabase::saveDefaultConnection()
{
    if (!QSqlDatabase::contains(defaultName()))
        return;
    const QSqlDatabase db = QSqlDatabase::database(defaultName(), false);
    QSettings settings;
    settings.beginGroup(groupName());
    settings.setValue(QStringLiteral("driver"), db.driverName());
    settings.setValue(QStringLiteral("host"), db.hostName());
    settings.setValue(QStringLiteral("port"), db.port());
    settings.setValue(QStringLiteral("name"), db.databaseName());
    settings.setValue(QStringLiteral("user"), db.userName());
    settings.setValue(QStringLiteral("password"), db.password());
    settings.setValue(QStringLiteral("options"), db.connectOptions());
    settings.endGroup();
    settings.sync();
    // The group holds the password.
    QFile::setPermissions(settings.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
