#ifndef VTRANSACTIONSCOPE_H
#define VTRANSACTIONSCOPE_H

#include "vormak_global.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <functional>
#include <vector>

// A database transaction for the length of one operation: begun by the
// constructor when asked for and the driver supports it, rolled back by the
// destructor unless commit() ran, so an early return never leaves it open.
// Without a transaction every call does nothing and succeeds.
class LIBVORMAK_EXPORT VTransactionScope
{
public:
    // What a failed commit leaves behind.
    enum CommitMode {
        RollBackFailedCommit, // rolled back, the connection is clean again
        KeepFailedCommit      // no rollback is sent; the failure is only reported
    };

    // A non-empty `mark` (VUnsureCommit) is written within the transaction
    // as it begins, so that the server can tell later whether it committed.
    VTransactionScope(QSqlDatabase db, bool begin, CommitMode mode = RollBackFailedCommit,
                      const QString& mark = QString());
    ~VTransactionScope();
    VTransactionScope(const VTransactionScope&) = delete;
    VTransactionScope& operator=(const VTransactionScope&) = delete;

    bool active() const { return m_active; }
    // Why a transaction that was asked for and possible did not begin; no
    // error when it began or was not asked for.
    QSqlError beginError() const { return m_beginError; }
    // True without a transaction.
    bool commit();
    // False when a rollback was needed and failed.
    bool rollback();

    // Whether the transaction failed because of a concurrent writer: a
    // deadlock or a cluster's certification conflict (1213) or a lock wait
    // timeout (1205). Known after rollback() or a failed commit(); such a
    // transaction was always rolled back, whatever the commit mode.
    bool metConcurrentWriter() const { return m_concurrentWriter; }
    // Of those, whether it waited in vain for a lock that another session
    // held (1205): another user's store held the rows.
    bool metLockWait() const { return m_concurrentWriter && m_lockWait; }
    // Whether the connection broke while the transaction was open: the
    // server then drops the session and rolls the transaction back itself.
    // Known after rollback() or a failed commit().
    bool connectionLost() const { return m_connectionLost; }
    // Whether the COMMIT went out and its answer was lost with the
    // connection: the server may have committed or not. What waits for the
    // commit (whenCommitted) is then kept for takeUnconfirmed().
    bool commitUnsure() const { return m_commitUnsure; }
    // Whether the server refused the transaction because it cannot serve
    // now (a cluster node cut off from the others): nothing of it was
    // stored. Known after rollback() or a failed commit().
    bool cannotServe() const { return m_cannotServe; }
    std::vector<std::function<void()>> takeUnconfirmed() { return std::move(m_unconfirmed); }

    // Runs `action` once this thread's open transaction has been committed,
    // never when it is rolled back or its commit fails; at once when no
    // transaction is open. What a store learnt about the stored rows holds
    // only once they are really stored.
    static void whenCommitted(std::function<void()> action);

    // How often a store that meets a concurrent writer runs in all.
    static const int Tries = 3;
    // Runs `attempt` until it succeeds, or fails without asking for another
    // try, or has run Tries times, with a short growing pause before each
    // repetition. The attempt is told whether it is the last one; it sets
    // `again` when it failed on a concurrent writer and has undone what it
    // did, and then reports nothing unless it was the last try.
    static bool retried(const std::function<bool(bool lastTry, bool& again)>& attempt);
    // For a step without a transaction of its own that failed inside one of
    // this thread's transactions: whether that transaction met a concurrent
    // writer and its store will run again, so the step's messages would only
    // report a try that is repeated anyway.
    static bool failureWillBeRepeated();
    // For such a step: whether the connection of that transaction broke, so
    // that the store that opened it tells the loss, and the step nothing.
    static bool failureLostConnection();
    // For such a step on the last try: whether that transaction waited in
    // vain for another session's lock, so that the store that opened it
    // tells the wait, and the step nothing.
    static bool failureMetLockWait();
    // Whether one of these transactions is open on the calling thread: its
    // connection must then stay the session it began in.
    static bool openOnThisThread();
    // A number of the thread's outermost open transaction, new for each
    // (every try of a store gets its own); 0 where none is open. What a
    // store made sure of within one transaction holds while it stays the same.
    static quint64 openSerial();

    // Makes every commit fail until switched off: the one failure a test
    // cannot provoke through the server. The transaction is ended on the
    // server as a failed commit ends it; no rollback is reported. Defined
    // only in the test build (VORMAK_TEST_HOOKS).
    static void failCommitsForTesting(bool fail);
    // Runs `action` just before each store's commit (a transaction begun
    // with a mark) until given an empty one: where a test acts between a
    // store's last statement and its commit. Test build only.
    static void beforeCommitForTesting(std::function<void()> action);

private:
    enum CommitOutcome { Committed, EndedByServer, NotSent, Failed };
    bool beginMarked(const QString& mark);
    CommitOutcome commitIfStillOpen(QSqlError& failure);
    bool concurrentWriterMet();
    bool serverEndedTransaction();
    void noteLoss(const QSqlError& error);
    void end();

    QSqlDatabase m_db;
    CommitMode m_mode;
    bool m_active = false;
    bool m_concurrentWriter = false;
    bool m_lockWait = false;
    bool m_mayRepeat = false;
    quint64 m_serial = 0;
    bool m_marked = false;
    bool m_connectionLost = false;
    bool m_commitUnsure = false;
    bool m_cannotServe = false;
    std::vector<std::function<void()>> m_unconfirmed;
    VTransactionScope* m_enclosing = nullptr;
    std::vector<std::function<void()>> m_whenCommitted;
    bool m_asked = false;
    QSqlError m_beginError;
};

#endif
