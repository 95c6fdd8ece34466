#include "vserverlock.h"

#include "vservererror.h"
#include "vunsurecommit.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool openOnMySql(const QSqlDatabase& db)
{
    return db.isOpen() && db.driver() && db.driver()->dbmsType() == QSqlDriver::MySqlServer;
}

bool timedOut(const QSqlQuery& query)
{
    return VServerError::is(query.lastError(), VServerError::ER_LOCK_WAIT_TIMEOUT);
}

// A write that takes no row (matched by nothing) waits only for a global
// read lock or a table locked by another session.
bool writesHeld(QSqlDatabase db)
{
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SET STATEMENT lock_wait_timeout = 1 FOR UPDATE %1 SET made = made WHERE 0")
                           .arg(VUnsureCommit::markTable()))
        && timedOut(probe);
}

// A commit waits for a backup's BLOCK_COMMIT only when its transaction
// wrote: a mark of its own, written and taken away again, leaves nothing.
// A row wait at the writes is no backup's.
bool commitsHeld(QSqlDatabase db)
{
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT @@SESSION.lock_wait_timeout")) || !probe.next())
        return false;
    const QString restore = QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(probe.value(0).toLongLong());
    if (!probe.exec(QStringLiteral("SET SESSION lock_wait_timeout = 1")))
        return false;
    const QString mark = VUnsureCommit::newMark();
    bool held = false;
    if (probe.exec(QStringLiteral("START TRANSACTION"))) {
        const bool wrote = probe.exec(QStringLiteral("SET STATEMENT innodb_lock_wait_timeout = 1 FOR INSERT INTO %1 (mark) "
                                                     "VALUES ('%2')")
                                          .arg(VUnsureCommit::markTable(), mark))
            && probe.exec(QStringLiteral("SET STATEMENT innodb_lock_wait_timeout = 1 FOR DELETE FROM %1 WHERE mark = '%2'")
                              .arg(VUnsureCommit::markTable(), mark));
        if (wrote)
            held = !probe.exec(QStringLiteral("COMMIT")) && timedOut(probe);
        // A commit refused by the lock has rolled back already.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    }
    QSqlQuery(db).exec(restore);
    return held;
}

// A change of a table that changes nothing (the database is there) waits
// for a backup from BLOCK_DDL on, and for a global read lock. Not on a
// cluster node, where every change of a table runs on all nodes at once,
// in isolation, which a lock wait does not bound.
bool tableChangesHeld(QSqlDatabase db)
{
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("SELECT @@GLOBAL.wsrep_on")) && probe.next() && probe.value(0).toInt() != 0)
        return false;
    if (!probe.exec(QStringLiteral("SELECT DATABASE()")) || !probe.next() || probe.value(0).isNull())
        return false;
    const QString name = probe.value(0).toString().replace(QLatin1Char('`'), QLatin1String("``"));
    return !probe.exec(QStringLiteral("SET STATEMENT lock_wait_timeout = 1 FOR CREATE DATABASE IF NOT EXISTS `%1`")
                           .arg(name))
        && timedOut(probe);
}

}

bool VServerLock::held(QSqlDatabase db, Need need)
{
    if (!openOnMySql(db))
        return false;
    // Within a transaction, a change of a table would commit it.
    QSqlQuery outside(db);
    if (!outside.exec(QStringLiteral("SELECT @@in_transaction")) || !outside.next() || outside.value(0).toInt() != 0)
        return false;
    if (need == Tables && tableChangesHeld(db))
        return true;
    return writesHeld(db) || commitsHeld(db);
}

// A status read: it waits for nothing the pause holds.
bool VServerLock::clusterPaused(QSqlDatabase db)
{
    if (!openOnMySql(db))
        return false;
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_flow_control_active'")) && query.next()
        && query.value(1).toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
