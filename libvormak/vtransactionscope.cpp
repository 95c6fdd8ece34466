#include "vtransactionscope.h"

#include "vsqldatabase.h"
#include "vunsurecommit.h"
#include "vservererror.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace {

bool failCommits = false;
std::function<void()> beforeCommit;
// The innermost open transaction of the thread, and whether the try that
// runs now may be repeated.
thread_local VTransactionScope* innermost = nullptr;
thread_local bool tryMayRepeat = false;
thread_local quint64 lastSerial = 0;

// A transaction that lost against another writer: a deadlock or a
// cluster's conflict, and a lock waited for in vain.
bool isConcurrentWriter(const QSqlError& error)
{
    return VServerError::is(error, VServerError::ER_LOCK_DEADLOCK)
        || VServerError::is(error, VServerError::ER_LOCK_WAIT_TIMEOUT);
}

}

VTransactionScope::VTransactionScope(QSqlDatabase db, bool begin, CommitMode mode, const QString& mark)
    : m_db(db)
    , m_mode(mode)
{
    if (begin && m_db.isOpen() && m_db.driver() && m_db.driver()->hasFeature(QSqlDriver::Transactions)) {
        m_asked = true;
        m_active = mark.isEmpty() ? m_db.transaction() : beginMarked(mark);
        if (!m_active && m_beginError.type() == QSqlError::NoError)
            m_beginError = m_db.lastError();
    }
    if (m_active) {
        m_serial = ++lastSerial;
        m_marked = !mark.isEmpty();
        m_mayRepeat = tryMayRepeat;
        m_enclosing = innermost;
        innermost = this;
    }
}

// The mark goes in first, with the transaction's begin: a later look for it
// that meets the transaction still open waits for the server's decision, so
// a COMMIT that is still on its way is never taken for one that was lost.
// Where the server knows no statement that does both, they go one by one.
bool VTransactionScope::beginMarked(const QString& mark)
{
    // Its locking reads, and the tidying's, lock no gaps.
    VSqlDatabase::keepReadCommitted(m_db);
    // A server that left the tidying unanswered is not waited for again.
    const QSqlError unanswered = VUnsureCommit::sweep(m_db);
    if (unanswered.type() != QSqlError::NoError) {
        m_beginError = unanswered;
        return false;
    }
    const QString insert = VUnsureCommit::markStatement(mark);
    if (insert.isEmpty()) {
        m_beginError = QSqlError(QString(), QStringLiteral("Not a store mark: %1").arg(mark), QSqlError::UnknownError);
        return false;
    }
    const QString both = VUnsureCommit::beginMarkedStatement(mark, m_db.driver()->dbmsType());
    bool begun = false;
    QSqlQuery query(m_db);
    if (!both.isEmpty()) {
        begun = query.exec(both);
        if (!begun && !VServerError::is(query.lastError(), VServerError::ER_PARSE_ERROR)) {
            m_beginError = query.lastError();
            m_db.rollback();
        }
    }
    if (!begun && m_beginError.type() == QSqlError::NoError && m_db.transaction()) {
        begun = query.exec(insert);
        if (!begun) {
            m_beginError = query.lastError();
            m_db.rollback();
        }
    }
    return begun;
}

VTransactionScope::~VTransactionScope()
{
    rollback();
}

bool VTransactionScope::commit()
{
    if (!m_active)
        return true;
    if (m_marked && beforeCommit)
        beforeCommit();
    const std::vector<std::function<void()>> committed = std::move(m_whenCommitted);
    end();
    if (failCommits) {
        // A failed commit has ended the transaction on the server.
        m_db.rollback();
        return false;
    }
    QSqlError failure;
    const CommitOutcome outcome = commitIfStillOpen(failure);
    switch (outcome) {
    case NotSent:
        // The connection is gone; the server drops the transaction.
        m_db.rollback();
        return false;
    case Committed:
        for (const std::function<void()>& action : committed)
            action();
        return true;
    case EndedByServer:
        // What ran after the server gave the transaction up was not part of
        // it: reported as a lost try, never as a stored one.
        m_concurrentWriter = true;
        m_db.rollback();
        return false;
    case Failed:
        break;
    }
    if (VSqlDatabase::connectionLost(failure)) {
        m_commitUnsure = true;
        m_unconfirmed = committed;
    }
    m_concurrentWriter = isConcurrentWriter(failure);
    m_lockWait = VServerError::is(failure, VServerError::ER_LOCK_WAIT_TIMEOUT);
    // A cluster node outside the primary component fails the commit it
    // cannot pass on, and has rolled it back.
    m_cannotServe = VSqlDatabase::cannotServe(failure)
        || (VServerError::is(failure, VServerError::ER_ERROR_DURING_COMMIT) && !VSqlDatabase::serves(m_db));
    // The server has already given up a transaction that lost against
    // another writer, so rolling back only tidies the connection.
    if (m_mode == RollBackFailedCommit || m_concurrentWriter)
        m_db.rollback();
    return false;
}

// The server's last answer tells whether it still holds the transaction, so
// a store's end costs the plain COMMIT. Where that answer does not tell, on
// MariaDB the test and the commit go as one statement; a server that knows
// no such statement is asked first and then told to commit.
VTransactionScope::CommitOutcome VTransactionScope::commitIfStillOpen(QSqlError& failure)
{
    if (m_connectionLost)
        return NotSent;
    switch (VSqlDatabase::inTransactionAfterLastAnswer(m_db)) {
    case 0:
        return EndedByServer;
    case 1:
        if (m_db.commit())
            return Committed;
        failure = m_db.lastError();
        return Failed;
    default:
        break;
    }
    if (m_db.driver() && m_db.driver()->dbmsType() == QSqlDriver::MySqlServer) {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("IF @@in_transaction = 0 THEN SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = %1, "
                                      "MESSAGE_TEXT = 'transaction ended by the server'; ELSE COMMIT; END IF")
                           .arg(VServerError::ER_SIGNAL_EXCEPTION)))
            return Committed;
        failure = query.lastError();
        if (VServerError::is(failure, VServerError::ER_SIGNAL_EXCEPTION))
            return EndedByServer;
        if (!VServerError::is(failure, VServerError::ER_PARSE_ERROR))
            return Failed;
        failure = QSqlError();
    }
    if (serverEndedTransaction())
        return EndedByServer;
    if (m_connectionLost)
        return NotSent;
    if (m_db.commit())
        return Committed;
    failure = m_db.lastError();
    return Failed;
}

bool VTransactionScope::rollback()
{
    if (!m_active)
        return true;
    // A lock wait an inner store saw stays met, whatever ran since.
    m_concurrentWriter = concurrentWriterMet() || m_lockWait;
    end();
    if (m_db.rollback())
        return true;
    noteLoss(m_db.lastError());
    if (VSqlDatabase::cannotServe(m_db.lastError()))
        m_cannotServe = true;
    return false;
}

void VTransactionScope::end()
{
    m_active = false;
    m_whenCommitted.clear();
    if (innermost == this)
        innermost = m_enclosing;
}

void VTransactionScope::noteLoss(const QSqlError& error)
{
    if (VSqlDatabase::connectionLost(error) || !m_db.isOpen())
        m_connectionLost = true;
}

void VTransactionScope::whenCommitted(std::function<void()> action)
{
    if (innermost)
        innermost->m_whenCommitted.push_back(std::move(action));
    else
        action();
}

bool VTransactionScope::failureWillBeRepeated()
{
    return innermost && innermost->m_mayRepeat && innermost->concurrentWriterMet();
}

bool VTransactionScope::failureLostConnection()
{
    if (!innermost)
        return false;
    if (!innermost->m_connectionLost)
        innermost->serverEndedTransaction();
    return innermost->m_connectionLost;
}

bool VTransactionScope::failureMetLockWait()
{
    return innermost && innermost->concurrentWriterMet() && innermost->m_lockWait;
}

bool VTransactionScope::openOnThisThread()
{
    return innermost != nullptr;
}

quint64 VTransactionScope::openSerial()
{
    const VTransactionScope* outer = innermost;
    while (outer && outer->m_enclosing)
        outer = outer->m_enclosing;
    return outer ? outer->m_serial : 0;
}

// Asked before the rollback, while the failed statement's diagnostics are
// still the connection's last ones.
bool VTransactionScope::concurrentWriterMet()
{
    if (!m_db.isOpen() || !m_db.driver() || m_db.driver()->dbmsType() != QSqlDriver::MySqlServer)
        return false;
    QSqlQuery query(m_db);
    if (query.exec(QStringLiteral("SHOW ERRORS"))) {
        while (query.next()) {
            const int code = query.value(1).toInt();
            if (code == VServerError::ER_UNKNOWN_COM_ERROR)
                m_cannotServe = true;
            if (code == VServerError::ER_LOCK_DEADLOCK || code == VServerError::ER_LOCK_WAIT_TIMEOUT) {
                m_lockWait = code == VServerError::ER_LOCK_WAIT_TIMEOUT;
                return true;
            }
        }
    } else {
        noteLoss(query.lastError());
    }
    // A deadlock victim or a transaction that lost a cluster's certification
    // is rolled back by the server at once; statements that ran after it
    // may have hidden its error.
    return serverEndedTransaction();
}

bool VTransactionScope::serverEndedTransaction()
{
    if (!m_db.isOpen() || !m_db.driver() || m_db.driver()->dbmsType() != QSqlDriver::MySqlServer)
        return false;
    QSqlQuery query(m_db);
    // The first statement after the server gave up reports why, this one too.
    if (!query.exec(QStringLiteral("SELECT @@in_transaction"))) {
        noteLoss(query.lastError());
        return isConcurrentWriter(query.lastError());
    }
    return query.first() && query.value(0).toInt() == 0;
}

bool VTransactionScope::retried(const std::function<bool(bool lastTry, bool& again)>& attempt)
{
    for (int run = 1;; ++run) {
        bool again = false;
        const bool lastTry = run >= Tries;
        const bool outerMayRepeat = tryMayRepeat;
        tryMayRepeat = !lastTry;
        const bool stored = attempt(lastTry, again);
        tryMayRepeat = outerMayRepeat;
        if (stored)
            return true;
        if (!again || lastTry)
            return false;
        // The other writer usually needs only a moment to finish.
        QThread::msleep(static_cast<unsigned long>(20 * run * run));
    }
}

#ifdef VORMAK_TEST_HOOKS
void VTransactionScope::failCommitsForTesting(bool fail)
{
    failCommits = fail;
}

void VTransactionScope::beforeCommitForTesting(std::function<void()> action)
{
    beforeCommit = std::move(action);
}
#endif
