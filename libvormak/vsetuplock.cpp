#include "vsetuplock.h"

#include "vservererror.h"
#include "vserverlock.h"
#include "vsqldatabase.h"
#include "vsqlinit.h"
#include "vsqlinit_p.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSysInfo>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QWaitCondition>

namespace {

const char LockTable[] = "dbsetuplock";

QAtomicInt keeperCounter;

// A claim no longer renewed within the lapse is another program's that is gone.
QString takeStatement()
{
    return QStringLiteral("UPDATE `dbsetuplock` SET `token` = ?, `holder` = ?, `since` = UTC_TIMESTAMP(), "
                          "`renewed` = UTC_TIMESTAMP(), `renewals` = 0 WHERE `id` = 1 AND (`token` IS NULL "
                          "OR `renewed` IS NULL OR `renewed` < UTC_TIMESTAMP() - INTERVAL %1 SECOND)")
        .arg(VSqlInit::claimLapse);
}

// The counter changes the row at every renewal, so that the server counts
// it as changed whatever the driver reports (found or changed rows) and a
// cluster puts the row into the write set.
QString renewStatement()
{
    return QStringLiteral("UPDATE `dbsetuplock` SET `renewed` = UTC_TIMESTAMP(), `renewals` = `renewals` + 1 "
                          "WHERE `id` = 1 AND `token` = ?");
}

QString releaseStatement()
{
    return QStringLiteral("UPDATE `dbsetuplock` SET `token` = NULL, `holder` = NULL WHERE `id` = 1 AND `token` = ?");
}

bool execBound(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    QString ignored;
    return VSqlInitShared::runBound(q, sql, values, ignored);
}

// Another program's claim at the same moment, on this server or another
// node: not yet ours, try again.
bool concurrent(const QSqlError& error)
{
    const int code = VServerError::code(error);
    return code == VServerError::ER_LOCK_DEADLOCK || code == VServerError::ER_LOCK_WAIT_TIMEOUT
        || code == VServerError::ER_DUP_ENTRY;
}

}

// A free claim that cannot be written waits for the whole server, locked for a
// backup, rather than for another program: told at once, not after the wait.
bool VSetupLock::backupHolds(const QSqlError& error) const
{
    return VServerError::is(error, VServerError::ER_LOCK_WAIT_TIMEOUT) && VServerLock::held(m_db, VServerLock::Tables);
}

namespace {

QString holderText(const QSqlDatabase& db)
{
    return QStringLiteral("%1 on %2, process %3")
        .arg(db.userName(), QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .left(255);
}

}

// Renews the claim from a connection of its own: the set-up's statements
// may hold its own connection for minutes.
class VClaimKeeper : public QThread
{
public:
    VClaimKeeper(const QSqlDatabase& db, const QString& token)
        : m_driver(db.driverName()), m_host(db.hostName()), m_port(db.port()), m_database(db.databaseName()),
          m_user(db.userName()), m_password(db.password()), m_options(db.connectOptions()), m_token(token)
    {
    }
    ~VClaimKeeper() override { stop(); }

    // With release, the keeper's connection gives the claim up as it ends:
    // the set-up's own connection may be the one that broke.
    void stop(bool release = false)
    {
        {
            QMutexLocker locker(&m_mutex);
            m_stopping = true;
            m_release = release;
            m_wake.wakeAll();
        }
        wait();
    }

protected:
    void run() override
    {
        const QString name = QStringLiteral("VSetupLock-keeper-%1").arg(keeperCounter.fetchAndAddRelaxed(1));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, name);
            db.setHostName(m_host);
            db.setPort(m_port);
            db.setDatabaseName(m_database);
            db.setUserName(m_user);
            db.setPassword(m_password);
            db.setConnectOptions(m_options);
            const int every = qMax(1, VSqlInit::claimLapse / 6) * 1000;
            QMutexLocker locker(&m_mutex);
            while (!m_stopping) {
                m_wake.wait(&m_mutex, every);
                if (m_stopping)
                    break;
                locker.unlock();
                // A renewal that fails is tried again at the next turn: the
                // lapse allows several.
                if (db.isOpen() || VSqlDatabase::openConnection(db, VSqlDatabase::defaultConnectTimeout, every / 1000 + 5)) {
                    QSqlQuery q(db);
                    if (execBound(q, renewStatement(), { m_token }) && q.numRowsAffected() == 0) {
                        // Taken over: the set-up's next confirmation finds it.
                        locker.relock();
                        break;
                    }
                    if (q.lastError().type() != QSqlError::NoError && VSqlDatabase::connectionLost(q.lastError()))
                        db.close();
                }
                locker.relock();
            }
            if (m_release && (db.isOpen() || VSqlDatabase::openConnection(db, VSqlDatabase::defaultConnectTimeout, 10))) {
                QSqlQuery q(db);
                execBound(q, releaseStatement(), { m_token });
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    QString m_driver;
    QString m_host;
    int m_port;
    QString m_database;
    QString m_user;
    QString m_password;
    QString m_options;
    QString m_token;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stopping = false;
    bool m_release = false;
};

VSetupLock::VSetupLock(QSqlDatabase db)
    : m_db(db)
{
}

VSetupLock::~VSetupLock()
{
    release();
}

QString VSetupLock::tableName()
{
    return QLatin1String(LockTable);
}

QString VSetupLock::createTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS `%1` (\n"
                          "  `id` TINYINT UNSIGNED NOT NULL,\n"
                          "  `token` CHAR(36) NULL,\n"
                          "  `holder` VARCHAR(255) NULL,\n"
                          "  `since` DATETIME NULL,\n"
                          "  `renewed` DATETIME NULL,\n"
                          "  `renewals` INT UNSIGNED NOT NULL DEFAULT 0,\n"
                          "  PRIMARY KEY (`id`)\n"
                          ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci")
        .arg(QLatin1String(LockTable));
}

QString VSetupLock::addColumnsStatement()
{
    return QStringLiteral("ALTER TABLE `%1` ADD COLUMN IF NOT EXISTS `token` CHAR(36) NULL, "
                          "ADD COLUMN IF NOT EXISTS `holder` VARCHAR(255) NULL, "
                          "ADD COLUMN IF NOT EXISTS `since` DATETIME NULL, "
                          "ADD COLUMN IF NOT EXISTS `renewed` DATETIME NULL, "
                          "ADD COLUMN IF NOT EXISTS `renewals` INT UNSIGNED NOT NULL DEFAULT 0")
        .arg(QLatin1String(LockTable));
}

QStringList VSetupLock::claimColumns()
{
    return { QStringLiteral("token"), QStringLiteral("holder"), QStringLiteral("since"), QStringLiteral("renewed"),
             QStringLiteral("renewals") };
}

bool VSetupLock::read(QSqlDatabase& db, Holder& holder, QSqlError& failure)
{
    holder = Holder();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT `holder`, `since`, `token` IS NOT NULL AND `renewed` >= UTC_TIMESTAMP() - "
                               "INTERVAL %1 SECOND FROM `%2` WHERE `id` = 1")
                    .arg(VSqlInit::claimLapse)
                    .arg(QLatin1String(LockTable)))) {
        failure = q.lastError();
        return false;
    }
    if (q.next()) {
        holder.present = true;
        holder.holder = q.value(0).toString();
        holder.since = q.value(1).toDateTime();
        holder.since.setTimeSpec(Qt::UTC);
        holder.live = q.value(2).toInt() == 1;
    }
    return true;
}

QString VSetupLock::sinceText(const QDateTime& since)
{
    return since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

VSetupLock::Result VSetupLock::take(int seconds, const std::function<void(const Holder&)>& waiting)
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString holder = holderText(m_db);
    QDeadlineTimer deadline(qint64(seconds) * 1000);
    QString waitedFor;
    for (;;) {
        // A waiting program only reads: on a cluster, a write of the row by
        // it would end the holder's transaction that confirms the claim.
        QSqlError failure;
        if (!read(m_db, m_last, failure)) {
            if (!concurrent(failure)) {
                m_failure = failure;
                return Failed;
            }
        } else if (!m_last.live) {
            QSqlQuery q(m_db);
            // The row first, where an older program's table has none yet.
            if (!m_last.present
                && !q.exec(QStringLiteral("INSERT IGNORE INTO `%1` (`id`) VALUES (1)").arg(QLatin1String(LockTable)))
                && (!concurrent(q.lastError()) || backupHolds(q.lastError()))) {
                m_failure = q.lastError();
                return Failed;
            }
            // A statement committed on its own: on a cluster another node's
            // claim of the same moment fails certification, or finds this one
            // when the server retries it.
            if (execBound(q, takeStatement(), { token, holder })) {
                if (q.numRowsAffected() == 1) {
                    m_token = token;
                    m_keeper.reset(new VClaimKeeper(m_db, token));
                    m_keeper->start();
                    return Held;
                }
            } else if (!concurrent(q.lastError()) || backupHolds(q.lastError())) {
                m_failure = q.lastError();
                return Failed;
            }
        } else if (waiting && m_last.holder + m_last.since.toString() != waitedFor) {
            waitedFor = m_last.holder + m_last.since.toString();
            waiting(m_last);
        }
        if (deadline.hasExpired())
            return Busy;
        QThread::msleep(quint64(qMin<qint64>(500, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

bool VSetupLock::confirm(QSqlDatabase& db, bool& lost, QSqlError& failure)
{
    lost = false;
    if (m_token.isEmpty())
        return true;
    QSqlQuery q(db);
    if (!execBound(q, renewStatement(), { m_token })) {
        failure = q.lastError();
        return false;
    }
    if (q.numRowsAffected() == 1)
        return true;
    lost = true;
    m_lost = true;
    read(db, m_last, failure);
    failure = QSqlError();
    return false;
}

void VSetupLock::release()
{
    if (m_token.isEmpty())
        return;
    bool released = false;
    if (m_db.isOpen()) {
        QSqlQuery q(m_db);
        released = execBound(q, releaseStatement(), { m_token });
    }
    // Else the keeper's connection releases it; failing that, the claim lapses.
    if (m_keeper) {
        m_keeper->stop(!released);
        m_keeper.reset();
    }
    m_token.clear();
}

VBoundedWaits::VBoundedWaits(QSqlDatabase db, int seconds)
    : m_db(db)
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT @@SESSION.lock_wait_timeout, @@SESSION.innodb_lock_wait_timeout")) && q.next())
        m_restore = QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %2")
                        .arg(q.value(0).toLongLong())
                        .arg(q.value(1).toLongLong());
    if (!q.exec(QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1").arg(seconds)))
        qWarning("VSqlInit: the set-up waits for other users as long as its session does: %s",
                 qPrintable(q.lastError().text()));
}

VBoundedWaits::~VBoundedWaits()
{
    if (m_db.isOpen() && !m_restore.isEmpty())
        QSqlQuery(m_db).exec(m_restore);
}
