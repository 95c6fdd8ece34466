#ifndef VSTOREATTEMPT_H
#define VSTOREATTEMPT_H

#include "vormak_global.h"
#include "vtransactionscope.h"
#include "vunsurecommit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class VConnectionScope;
class VSqlDatabase;

// One store as a unit on the default connection (or a named one): each try is
// started here, in a transaction of its own unless the store runs within
// another's, a try lost against another writer is rolled back, the caller's
// state put back and the whole try run again (VTransactionScope::retried),
// and whether a failure is told or left to the try that follows is decided
// here alone. A commit whose answer was lost is settled here too, by the mark
// the try's transaction wrote (VUnsureCommit): the store says whether it was
// stored, and never stores twice.
//
//   VStoreAttempt attempt(report, &m_unsureCommit, inform);  // held by what is stored
//   attempt.setSnapshot(...);                 // taken at the start of each try
//   return attempt.run([&](VStoreAttempt& a) {  // runs only once the try has begun
//       QSqlQuery query(a.db());
//       if (!step(query)) return a.fail(tr("..."));  // rolls back, puts back, tells
//       return true;                            // committed by run()
//   });
class LIBVORMAK_EXPORT VStoreAttempt
{
    Q_DECLARE_TR_FUNCTIONS(VStoreAttempt)

public:
    using Report = std::function<void(const QString& message)>;
    // Takes what the caller hands out during a try and returns what gives it
    // back; called at the start of every try.
    using Snapshot = std::function<std::function<void()>()>;
    using Try = std::function<bool(VStoreAttempt& attempt)>;

    explicit VStoreAttempt(Report report,
                           VTransactionScope::CommitMode mode = VTransactionScope::RollBackFailedCommit);
    // The usual store, set up in one line: failures go to `report`, a
    // commit whose answer was lost is held by `holder` (what is stored keeps
    // it) until it is known whether the server stored it, nothing being
    // stored again before, and a store that went well after all is told to
    // `inform`. Without a holder the server is asked once, at once.
    VStoreAttempt(Report report, VUnsureCommit* holder, Report inform,
                  VTransactionScope::CommitMode mode = VTransactionScope::RollBackFailedCommit);
    ~VStoreAttempt();
    VStoreAttempt(const VStoreAttempt&) = delete;
    VStoreAttempt& operator=(const VStoreAttempt&) = delete;

    VStoreAttempt& setSnapshot(Snapshot take)
    {
        m_takeSnapshot = std::move(take);
        return *this;
    }
    // The connection the tries use instead of the default one, such as a
    // worker thread's own.
    VStoreAttempt& setConnectionName(const QString& name)
    {
        m_connectionName = name;
        return *this;
    }
    // Told after a failure's own message when the rollback failed too.
    VStoreAttempt& setRollbackFailedText(const QString& text)
    {
        m_rollbackFailedText = text;
        return *this;
    }
    // Told when the commit fails.
    VStoreAttempt& setCommitFailedText(const QString& text)
    {
        m_commitFailedText = text;
        return *this;
    }
    // Whether each try runs in a transaction of its own, as it does unless
    // told otherwise: a store within another store's transaction has none,
    // since a second begin would end the first.
    VStoreAttempt& setOwnTransaction(bool own)
    {
        m_ownTransaction = own;
        return *this;
    }
    // Told when a connection cannot be opened at the start of a try.
    VStoreAttempt& setConnectFailedText(const QString& text)
    {
        m_connectFailedText = text;
        return *this;
    }

    // Runs the tries. Each is started first: the connection opened, its
    // transaction begun when the store has its own and the driver has them;
    // a try that cannot start is not run, told. A try that returns true is
    // committed here. A try that returns false without fail() has told its
    // failure itself; its transaction is rolled back without a word.
    bool run(const Try& attempt);

    // Within a try.
    // The try's connection, for its statements. Outside a started try
    // (before run, after it, after fail()) nothing may be written: a
    // programming error, caught by an assertion where they are on, and
    // otherwise given a connection that fails every statement; a try that
    // goes on after fail() is not stored, whatever it returns.
    VSqlDatabase& db();
    bool inTransaction() const;
    bool lastTry() const { return m_lastTry; }
    // Ends the try as failed: rolls back, gives back what the try handed out,
    // and tells `message`, then the failed rollback, then `stepMessage`,
    // unless the store runs again anyway. Always false.
    bool fail(const QString& message, const QString& stepMessage = QString());

    // What a store says when the server went away during it.
    static QString connectionLostText();
    // What it says when it waited in vain, on every try, for rows that
    // another session held.
    static QString lockHeldText();
    // What it says when it waited in vain for the whole server, locked for
    // a backup (a global read lock, LOCK TABLES, a cluster node giving its
    // state to another): the server took none of it.
    static QString serverLockedText();
    // What it says when it waited in vain for rows that another program's
    // set-up or repair of the catalogue holds: who (login, host, process)
    // and since when (UTC).
    static QString setupHoldsRowsText(const QString& holder, const QDateTime& since);
    // What it says when the server cannot serve now (a cluster node cut off
    // from the others): the server took none of it.
    static QString cannotServeText();
    // What it says when the answer to its commit was lost: the server had
    // stored it after all; it is not known (a store without a holder, whose
    // server could not be asked); the server cannot be asked yet.
    static QString storedAfterAllText();
    static QString commitUnsureText();
    static QString commitUnknownText();
    // What it says instead when no answer came because the cluster holds
    // every commit while it waits for a node that cannot apply them: the
    // save waits on the server, to be stored once the cluster goes on.
    static QString clusterWaitsText();
    // What a try says when its connection does not open, unless told
    // otherwise, and when its transaction cannot begin.
    static QString connectFailedText();
    static QString beginFailedText();
    // What every store says on a database that an older program made and
    // nobody has updated since.
    static QString notUpdatedText();
    // What a later store says of the earlier one once it is known.
    static QString earlierStoredText();
    static QString earlierNotStoredText();

private:
    bool start();
    bool open();
    // Why the try cannot begin; no error when it began.
    QSqlError begin();
    bool commit();
    // After a failure: whether the server cannot serve or is locked, or a
    // set-up holds the rows waited for; told, and the try not run again,
    // when it is.
    bool toldServerState(bool cannotServe, bool waitedInVain);
    bool holdUnsureCommit();
    bool settleEarlier();
    // clusterPaused, where given, tells whether a cluster's flow control
    // held the server when it could not tell.
    VUnsureCommit::Outcome settle(VUnsureCommit& holder, bool* clusterPaused = nullptr);
    void restore();
    void endTry();

    Report m_report;
    VTransactionScope::CommitMode m_mode;
    Snapshot m_takeSnapshot;
    QString m_connectionName = QLatin1String(QSqlDatabase::defaultConnection);
    QString m_rollbackFailedText;
    QString m_commitFailedText;
    Report m_inform;
    VUnsureCommit* m_unsure = nullptr;
    QString m_connectFailedText;
    bool m_ownTransaction = true;

    // The try that runs now.
    std::unique_ptr<VConnectionScope> m_connection;
    std::unique_ptr<VTransactionScope> m_transaction;
    std::function<void()> m_restore;
    QString m_mark;
    VUnsureCommit::Session m_ranIn;
    bool m_started = false;
    bool m_lastTry = false;
    bool m_again = false;
    bool m_failed = false;
    // What db() hands out outside a started try.
    std::unique_ptr<VSqlDatabase> m_refused;
};

#endif
