#include "vunsurecommit.h"

#include "vservererror.h"
#include "vsqldatabase.h"

#include <QHash>
#include <QPair>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Where the removal of old marks stands on a connection's session.
struct Sweep {
    quint64 session = 0;
    // Marked transactions since the last chunk, and whether it came back full.
    int marked = 0;
    bool backlog = false;
};

// Connections belong to one thread each.
thread_local QHash<QString, Sweep> sweeps;

bool isMark(const QString& mark)
{
    if (mark.isEmpty())
        return false;
    for (const QChar c : mark) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// The server session of each connection, by the connection's session.
thread_local QHash<QString, QPair<quint64, VUnsureCommit::Session>> sessions;

// On a Galera node the settling read waits until the node has applied every
// transaction the cluster committed before it: the store may have committed
// on another node, whose write set this one applies later. The wait is
// bounded by the connection's read timeout (the client gives up, and the
// store cannot know yet); the node's own limit is its causal read timeout.
// A server without Galera reads as before.
class CausalRead
{
public:
    explicit CausalRead(QSqlDatabase db)
        : m_db(db)
    {
        QSqlQuery query(m_db);
        // Unknown variables on a server built without it.
        if (!query.exec(QStringLiteral("SELECT @@wsrep_on, @@SESSION.wsrep_sync_wait")) || !query.next()
            || !query.value(0).toBool())
            return;
        m_previous = query.value(1).toInt();
        // Bit 1: reads wait for the cluster.
        if (m_previous & 1)
            return;
        m_set = query.exec(QStringLiteral("SET SESSION wsrep_sync_wait = %1").arg(m_previous | 1));
    }
    ~CausalRead()
    {
        if (m_set && m_db.isOpen())
            QSqlQuery(m_db).exec(QStringLiteral("SET SESSION wsrep_sync_wait = %1").arg(m_previous));
    }
    CausalRead(const CausalRead&) = delete;
    CausalRead& operator=(const CausalRead&) = delete;

private:
    QSqlDatabase m_db;
    int m_previous = 0;
    bool m_set = false;
};

}

QString VUnsureCommit::markTable()
{
    return QStringLiteral("dbstoremarks");
}

// The index on the time lets the removal of old marks read only those.
QString VUnsureCommit::createMarkTableStatement()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS `dbstoremarks` (\n"
                          "  `mark` CHAR(32) CHARACTER SET ascii NOT NULL,\n"
                          "  `made` TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                          "  PRIMARY KEY (`mark`),\n"
                          "  KEY `made` (`made`)\n"
                          ") ENGINE=InnoDB");
}

// The index is built while stores go on, but the change waits for every
// transaction that holds the table open, which a stalled client may keep
// for long: after a short wait it is left to the next start.
bool VUnsureCommit::markTableIndexed(QSqlDatabase db, bool& indexed, QString& error, QSqlError* failure)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() "
                                   "AND TABLE_NAME='%1' AND INDEX_NAME='made'")
                        .arg(markTable()))
        || !query.next()) {
        error = query.lastError().text();
        if (failure)
            *failure = query.lastError();
        return false;
    }
    indexed = query.value(0).toInt() > 0;
    return true;
}

bool VUnsureCommit::indexMarkTable(QSqlDatabase db, QString& error)
{
    bool indexed = false;
    if (!markTableIndexed(db, indexed, error))
        return false;
    if (indexed)
        return true;
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SET STATEMENT lock_wait_timeout=2 FOR ALTER TABLE %1 ADD INDEX `made` (`made`)")
                       .arg(markTable())))
        return true;
    error = query.lastError().text();
    return false;
}

QString VUnsureCommit::newMark()
{
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bits), sizeof bits).toHex());
}

// Marks are hexadecimal, so they stand in the statement as they are; anything
// else gets no statement.
QString VUnsureCommit::markStatement(const QString& mark)
{
    if (!isMark(mark))
        return QString();
    return QLatin1String("INSERT INTO ") + markTable() + QLatin1String(" (mark) VALUES ('") + mark
        + QLatin1String("')");
}

// One statement, the round trip a plain begin costs.
QString VUnsureCommit::beginMarkedStatement(const QString& mark, QSqlDriver::DbmsType server)
{
    const QString insert = markStatement(mark);
    if (insert.isEmpty() || server != QSqlDriver::MySqlServer)
        return QString();
    return QLatin1String("IF 1 THEN START TRANSACTION; ") + insert + QLatin1String("; END IF");
}

void VUnsureCommit::hold(const QString& mark, std::function<void()> committed, const Session& ranIn)
{
    m_mark = mark;
    m_committed = std::move(committed);
    m_ranIn = ranIn;
}

// The start is the server's clock less its uptime, both in whole seconds:
// two looks may differ by one. Servers that look alike (a container's copies
// behind one proxy: the same host name, port and socket, started in the same
// second) still differ in their instance; where one side lacks it, they are
// not taken for the same.
bool VUnsureCommit::Session::sameServer(const Session& other) const
{
    return !server.isEmpty() && server == other.server && qAbs(started - other.started) <= 1
        && !instance.isEmpty() && instance == other.instance;
}

VUnsureCommit::Session VUnsureCommit::sessionOf(QSqlDatabase db, QSqlError* unanswered)
{
    if (!db.isOpen() || !db.driver() || db.driver()->dbmsType() != QSqlDriver::MySqlServer)
        return Session();
    const quint64 opened = VSqlDatabase::session(db);
    const auto known = sessions.constFind(db.connectionName());
    if (known != sessions.constEnd() && known->first == opened)
        return known->second;
    Session session;
    QSqlQuery query(db);
    // A time-based UUID ends in the server's clock sequence and node: the
    // sequence is drawn at the server's start from its fine clock and kept
    // while it runs, so no two server instances share the pair, however
    // alike they look otherwise.
    if (query.exec(QStringLiteral("SELECT CONNECTION_ID(), CONCAT_WS(' ', @@hostname, @@port, @@socket), "
                                  "UNIX_TIMESTAMP() - VARIABLE_VALUE, SUBSTRING(UUID(), 20) "
                                  "FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'UPTIME'"))
        && query.first()) {
        session.id = query.value(0).toULongLong();
        session.server = query.value(1).toString();
        session.started = query.value(2).toLongLong();
        session.instance = query.value(3).toString();
    }
    const QSqlError failure = query.lastError();
    query.finish();
    // A server that cannot tell is not asked again in this session.
    if (!VSqlDatabase::connectionLost(failure))
        sessions.insert(db.connectionName(), qMakePair(opened, session));
    if (unanswered && VSqlDatabase::notAnswered(failure))
        *unanswered = failure;
    return session;
}

// Only the store's own session, on the server instance it ran on, under
// the same login, and only while it waits idle for its client: one within
// a statement (its COMMIT, say) is left to finish, and the read that
// follows waits for it. The login is the whole name the program connected
// with, which may hold an "@" itself (an e-mail address): USER() ends in
// "@" and the client's host, which holds none.
void VUnsureCommit::endAbandonedSession(QSqlDatabase db) const
{
    if (!m_ranIn.known())
        return;
    const Session here = sessionOf(db);
    if (!here.known() || here.id == m_ranIn.id || !here.sameServer(m_ranIn))
        return;
    QSqlQuery look(db);
    look.prepare(QStringLiteral("SELECT COMMAND FROM information_schema.PROCESSLIST "
                                "WHERE ID = ? AND USER = LEFT(USER(), CHAR_LENGTH(USER()) - "
                                "CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1)"));
    look.addBindValue(m_ranIn.id);
    const bool idle = look.exec() && look.first() && look.value(0).toString() == QLatin1String("Sleep");
    look.finish();
    if (idle)
        QSqlQuery(db).exec(QStringLiteral("KILL CONNECTION %1").arg(m_ranIn.id));
}

VUnsureCommit::Outcome VUnsureCommit::settle(QSqlDatabase db)
{
    if (!pending())
        return NotCommitted;
    if (!db.isOpen() || !db.driver())
        return Unknown;
    endAbandonedSession(db);
    const CausalRead causal(db);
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
    m_mark.clear();
    m_committed = nullptr;
    m_ranIn = Session();
    if (!found)
        return NotCommitted;
    if (committed)
        committed();
    return Committed;
}

// The server's clock, not the clients': a client whose clock is behind
// never takes away another's marks early. The index on the time keeps the
// look to the old marks however many young ones the table holds.
QString VUnsureCommit::oldMarksStatement()
{
    return QStringLiteral("SELECT mark FROM %1 WHERE made < NOW() - INTERVAL %2 DAY LIMIT %3")
        .arg(markTable())
        .arg(MarkLifetimeDays)
        .arg(SweepChunk);
}

namespace {

// What a failed step of the sweep leaves for the store: a server that did
// not answer, or one locked (a backup's global read lock) that the store's
// own first write would wait for all over again. Anything else is left for
// the next session: the store does not need the sweep.
QSqlError sweepFailure(QSqlDatabase db, const QSqlError& error)
{
    if (VSqlDatabase::inTransactionAfterLastAnswer(db) != 0 && db.isOpen() && !VSqlDatabase::connectionLost(error))
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    if (VSqlDatabase::notAnswered(error) || VSqlDatabase::cannotServe(error)
        || VServerError::is(error, VServerError::ER_LOCK_WAIT_TIMEOUT))
        return error;
    return QSqlError();
}

// By their key, as the server gave them, quoted by the driver. One
// statement for each mark goes to that row alone: a DELETE that scans (as
// the server may choose for a small table) would wait for every row a
// running store holds. A server without compound statements gets them as a
// list.
QString deleteMarksStatement(QSqlDatabase db, const QVariantList& old, bool compound)
{
    QStringList marks;
    QSqlField field(QStringLiteral("mark"), QVariant::String);
    for (const QVariant& value : old) {
        field.setValue(value.toString());
        marks << db.driver()->formatValue(field);
    }
    if (marks.isEmpty())
        return QString();
    if (!compound)
        return QStringLiteral("DELETE FROM %1 WHERE mark IN (%2)").arg(VUnsureCommit::markTable(), marks.join(QLatin1Char(',')));
    const QString one = QStringLiteral("DELETE FROM %1 WHERE mark = ").arg(VUnsureCommit::markTable());
    QString statements;
    for (const QString& mark : marks)
        statements += one + mark + QLatin1String("; ");
    return statements;
}

}

// Each sweep takes old marks that no other session holds, in a short
// transaction of its own: sessions that start together over one backlog
// (many programs opened at once) take different chunks instead of waiting
// for one another's, and a running store's mark, locked until its store
// ends, is passed over, never waited for. Read committed, the sweep locks
// the marks it takes and no gap beside them, where new marks go in. A
// server that cannot skip locked rows has its old marks read without locks
// and deleted by their key, which may wait for another sweep's.
QSqlError VUnsureCommit::sweep(QSqlDatabase db)
{
    const quint64 session = VSqlDatabase::session(db);
    const auto known = sweeps.find(db.connectionName());
    if (known != sweeps.end() && known->session == session && (!known->backlog || ++known->marked < SweepEvery))
        return QSqlError();
    // Its begin would commit a transaction the caller has open.
    if (VSqlDatabase::inTransactionAfterLastAnswer(db) == 1)
        return QSqlError();
    Sweep& state = sweeps[db.connectionName()];
    state = Sweep();
    state.session = session;
    QSqlQuery query(db);
    const bool mariaDb = db.driver() && db.driver()->dbmsType() == QSqlDriver::MySqlServer;
    bool locking = mariaDb && query.exec(QStringLiteral("START TRANSACTION"));
    if (locking && !query.exec(oldMarksStatement() + QLatin1String(" FOR UPDATE SKIP LOCKED"))) {
        const QSqlError error = query.lastError();
        if (!VServerError::is(error, VServerError::ER_PARSE_ERROR))
            return sweepFailure(db, error);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        locking = false;
    } else if (!locking && mariaDb && !VServerError::is(query.lastError(), VServerError::ER_PARSE_ERROR)) {
        return sweepFailure(db, query.lastError());
    }
    if (!locking && !query.exec(oldMarksStatement()))
        return sweepFailure(db, query.lastError());
    QVariantList old;
    while (query.next())
        old << query.value(0);
    query.finish();
    const QString remove = deleteMarksStatement(db, old, locking);
    // Deleted and committed in one exchange; with nothing to delete the
    // transaction holds nothing either.
    QSqlQuery end(db);
    const bool ended = locking ? end.exec(remove.isEmpty() ? QStringLiteral("ROLLBACK")
                                                         : QLatin1String("IF 1 THEN ") + remove
                                                               + QLatin1String("COMMIT; END IF"))
                               : (remove.isEmpty() || end.exec(remove));
    if (!ended)
        return sweepFailure(db, end.lastError());
    state.backlog = old.size() >= SweepChunk;
    return QSqlError();
}
