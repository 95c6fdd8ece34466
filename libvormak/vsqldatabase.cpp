#include "vsqldatabase.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>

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

int capped(int seconds)
{
    const int cap = timeoutCap.loadRelaxed();
    return cap > 0 && cap < seconds ? cap : seconds;
}

// The given options with the timeouts added that they do not name themselves.
QString withTimeouts(const QString& options, int connectTimeout, int readWriteTimeout)
{
    QStringList merged;
    QStringList named;
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        merged << option;
        named << option.section(QLatin1Char('='), 0, 0).trimmed();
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

// The default connection belongs to the application's main thread.
bool onOwnerThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

} // namespace

VSqlDatabase::VSqlDatabase() = default;

VSqlDatabase::VSqlDatabase(const QSqlDatabase& other)
    : QSqlDatabase(other)
{
}

bool VSqlDatabase::connectionLost(const QSqlError& error)
{
    // 2006 gone away, 2013 lost during a statement, 2055 lost at a system
    // error (client library); 1053 shutdown in progress, 1927 connection
    // killed (server).
    static const QStringList codes{ QStringLiteral("2006"), QStringLiteral("2013"), QStringLiteral("2055"),
                                    QStringLiteral("1053"), QStringLiteral("1927") };
    return codes.contains(error.nativeErrorCode());
}

bool VSqlDatabase::openConnection(QSqlDatabase& db)
{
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
    // Straight to the driver: the connection's own options stay what the user
    // gave, for the settings and for the copies made from it.
    if (!driver->open(db.databaseName(), db.userName(), db.password(), db.hostName(), db.port(),
                      withTimeouts(db.connectOptions(), connectTimeout, readWriteTimeout)))
        return false;
    {
        QSqlQuery names(db);
        if (!names.exec(QStringLiteral("SET NAMES utf8mb4")))
            qWarning("VSqlDatabase: the connection keeps its character set: %s", qPrintable(names.lastError().text()));
    }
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
    if (connectionName != defaultName() || onOwnerThread())
        return VSqlDatabase(QSqlDatabase::database(connectionName, false));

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
