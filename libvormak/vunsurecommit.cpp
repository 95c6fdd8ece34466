#include "vunsurecommit.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Connections belong to one thread each, and so do their marks to sweep.
thread_local QHash<QString, QStringList> sweeps;
// Marks are removed in batches, by the begin of every so many stores: one
// small statement's work spread over them. A process leaves fewer than
// SweepAfter behind when it ends.
const int SweepAfter = 16;
const int SweepBatch = 64;

}

QString VUnsureCommit::markTable()
{
    return QStringLiteral("dbstoremarks");
}

QString VUnsureCommit::createMarkTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS `dbstoremarks` (\n"
                          "  `mark` CHAR(32) CHARACTER SET ascii NOT NULL,\n"
                          "  PRIMARY KEY (`mark`)\n"
                          ") ENGINE=InnoDB");
}

QString VUnsureCommit::newMark()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toHex());
}

void VUnsureCommit::hold(const QString& mark, std::function<void()> committed)
{
    m_mark = mark;
    m_committed = std::move(committed);
}

VUnsureCommit::Outcome VUnsureCommit::settle(QSqlDatabase db)
{
    if (!pending())
        return NotCommitted;
    if (!db.isOpen() || !db.driver())
        return Unknown;
    // A plain read would not see a mark whose commit the server is still
    // writing; a locking read waits for it, in a transaction of its own so
    // that the lock is really taken.
    const bool transaction = db.driver()->hasFeature(QSqlDriver::Transactions) && db.transaction();
    bool asked = false;
    bool found = false;
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE mark=? LOCK IN SHARE MODE").arg(markTable()));
        query.addBindValue(m_mark);
        asked = query.exec();
        found = asked && query.first();
    }
    if (transaction)
        db.rollback();
    if (!asked)
        return Unknown;
    const std::function<void()> committed = std::move(m_committed);
    if (found)
        sweepLater(db.connectionName(), m_mark);
    m_mark.clear();
    m_committed = nullptr;
    if (!found)
        return NotCommitted;
    if (committed)
        committed();
    return Committed;
}

void VUnsureCommit::sweepLater(const QString& connectionName, const QString& mark)
{
    sweeps[connectionName].append(mark);
}

QStringList VUnsureCommit::takeSweep(const QString& connectionName)
{
    QStringList& pending = sweeps[connectionName];
    if (pending.size() < SweepAfter)
        return QStringList();
    const QStringList taken = pending.mid(0, SweepBatch);
    pending = pending.mid(taken.size());
    return taken;
}

void VUnsureCommit::returnSweep(const QString& connectionName, const QStringList& marks)
{
    if (!marks.isEmpty())
        sweeps[connectionName] = marks + sweeps.value(connectionName);
}
