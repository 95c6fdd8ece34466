#include "vstoreattempt.h"

#include "vconnectionscope.h"
#include "vservererror.h"
#include "vserverlock.h"
#include "vsetuplock.h"
#include "vsqlinit.h"
#include "vsqltext.h"

#include <QCursor>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QThread>

namespace {

// A save on the window's thread holds it inside a statement for as long as
// the server makes it wait, so nothing repaints: the cursor, set before the
// first statement, is the one sign the window system still shows.
class BusyCursor
{
public:
    BusyCursor()
        : m_set(qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (m_set)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    const bool m_set;
};

}

VStoreAttempt::VStoreAttempt(Report report, VTransactionScope::CommitMode mode)
    : m_report(std::move(report))
    , m_mode(mode)
{
}

VStoreAttempt::VStoreAttempt(Report report, VUnsureCommit* holder, Report inform, VTransactionScope::CommitMode mode)
    : m_report(std::move(report))
    , m_mode(mode)
    , m_inform(std::move(inform))
    , m_unsure(holder)
{
}

VStoreAttempt::~VStoreAttempt() = default;

QString VStoreAttempt::connectionLostText()
{
    return tr("The connection to the database server was lost during the save. The server discards an "
              "unfinished save, so nothing of it was stored.");
}

QString VStoreAttempt::lockHeldText()
{
    return tr("Another user's save held the same rows on the database server, and still held them when the save "
              "was tried again, so nothing of this save was stored. Save again once the other save is done.");
}

QString VStoreAttempt::serverLockedText()
{
    return tr("The database server is locked, for a backup for example, and took nothing of this save: nothing of "
              "it was stored. Save again once the backup is done.");
}

QString VStoreAttempt::setupHoldsRowsText(const QString& holder, const QDateTime& since)
{
    return tr("The catalogue is being set up or repaired by another program (%1, since %2), which holds the rows "
              "this save needs: nothing of this save was stored. Save again once the set-up has finished.")
        .arg(holder.isEmpty() ? tr("unknown holder") : holder, VSetupLock::sinceText(since));
}

QString VStoreAttempt::cannotServeText()
{
    return tr("The database server cannot take the save now: it is a cluster node that is cut off from the others "
              "or not ready yet. Nothing of this save was stored. Save again in a moment.");
}

QString VStoreAttempt::storedAfterAllText()
{
    return tr("The connection to the database server broke while the save was being committed, but the server "
              "had stored it: the save is complete.");
}

QString VStoreAttempt::commitUnsureText()
{
    return tr("The connection to the database server broke while the save was being committed, so it is not "
              "known whether it was stored.");
}

QString VStoreAttempt::commitUnknownText()
{
    return tr("The connection to the database server broke while the save was being committed, and the server "
              "cannot be asked yet whether it stored it. Save again once the server answers: that is found out "
              "first, and nothing is stored twice.");
}

QString VStoreAttempt::clusterWaitsText()
{
    return tr("The database cluster is holding every save while it waits for one of its servers that cannot take "
              "in the changes now (a backup that locks its tables, for example). This save was not lost: it waits "
              "on the server and is stored once the cluster goes on. Save again then: whether it was stored is "
              "found out first, and nothing is stored twice.");
}

QString VStoreAttempt::connectFailedText()
{
    return tr("Could not connect to the database server.");
}

QString VStoreAttempt::beginFailedText()
{
    return tr("Could not begin the save on the database server.");
}

QString VStoreAttempt::notUpdatedText()
{
    return tr("Nothing was stored: the database has not been updated to this version of the program yet. A login "
              "that is allowed to change its tables must first update it, with Setup Wizard in the Edit menu.");
}

QString VStoreAttempt::earlierStoredText()
{
    return tr("The earlier save, whose answer from the database server was lost, had been stored after all.");
}

QString VStoreAttempt::earlierNotStoredText()
{
    return tr("The earlier save, whose answer from the database server was lost, had not been stored.");
}

bool VStoreAttempt::run(const Try& attempt)
{
    const BusyCursor busy;
    // Between saves: a store within another's must not end its session.
    if (!VTransactionScope::openOnThisThread())
        VSqlText::renewGrownSession(m_connectionName);
    if (!settleEarlier())
        return false;
    return VTransactionScope::retried([&](bool lastTry, bool& again) {
        m_lastTry = lastTry;
        m_again = false;
        m_failed = false;
        m_restore = m_takeSnapshot ? m_takeSnapshot() : std::function<void()>();
        bool stored = false;
        if (start()) {
            // A try that went on after it failed has been taken back and told.
            stored = attempt(*this) && !m_failed;
            if (stored)
                stored = commit();
            else if (!m_failed && m_transaction && m_transaction->active()) {
                // Told by the try itself; what it wrote is taken back all the same.
                m_transaction->rollback();
                restore();
            }
        }
        again = m_again;
        endTry();
        return stored;
    });
}

bool VStoreAttempt::start()
{
    if (!open()) {
        const QString text = m_connectFailedText.isEmpty() ? connectFailedText() : m_connectFailedText;
        const bool unreachable = m_connectionName == QLatin1String(QSqlDatabase::defaultConnection)
            && VSqlDatabase::serverUnreachable();
        return fail(unreachable ? VSqlDatabase::serverUnreachableText() : text);
    }
    // A store that asked for a transaction never runs without one.
    const QSqlError refused = begin();
    if (refused.type() == QSqlError::NoError) {
        m_started = true;
        return true;
    }
    // Nothing was written: the loss is told as any other of a save.
    if (VSqlDatabase::notAnswered(refused))
        return fail(connectionLostText());
    if (toldServerState(VSqlDatabase::cannotServe(refused),
                        VServerError::is(refused, VServerError::ER_LOCK_WAIT_TIMEOUT)))
        return false;
    // The begin writes the try's mark: its table is missing where the
    // database was made by an older program and not updated since.
    if (VServerError::is(refused, VServerError::ER_NO_SUCH_TABLE))
        return fail(notUpdatedText());
    return fail(beginFailedText() + QLatin1Char('\n') + refused.text());
}

bool VStoreAttempt::open()
{
    if (!m_connection)
        m_connection = std::make_unique<VConnectionScope>(m_connectionName);
    return m_connection->isOpen();
}

VSqlDatabase& VStoreAttempt::db()
{
    Q_ASSERT_X(m_started, "VStoreAttempt::db", "a statement outside a started try");
    if (m_started)
        return m_connection->db();
    qWarning("VStoreAttempt: a statement outside a started try was refused");
    if (!m_refused)
        m_refused = std::make_unique<VSqlDatabase>(VSqlDatabase::refused());
    return *m_refused;
}

QSqlError VStoreAttempt::begin()
{
    VSqlDatabase& db = m_connection->db();
    // Which session the transaction runs in, should its client lose it. A
    // server that leaves this unanswered ends the try here: a client that
    // reconnects by itself would wait once more at every later statement.
    QSqlError unanswered;
    m_ranIn = m_ownTransaction ? VUnsureCommit::sessionOf(db, &unanswered) : VUnsureCommit::Session();
    if (unanswered.type() != QSqlError::NoError)
        return unanswered;
    m_mark = m_ownTransaction ? VUnsureCommit::newMark() : QString();
    m_transaction = std::make_unique<VTransactionScope>(db, m_ownTransaction, m_mode, m_mark);
    if (!m_transaction->active())
        m_mark.clear();
    return m_transaction->beginError();
}

bool VStoreAttempt::inTransaction() const
{
    return m_transaction && m_transaction->active();
}

void VStoreAttempt::restore()
{
    if (m_restore)
        m_restore();
    m_restore = nullptr;
}

void VStoreAttempt::endTry()
{
    m_started = false;
    m_transaction.reset();
    m_connection.reset();
    m_restore = nullptr;
    m_mark.clear();
}

// Only the outermost store, before its transaction: the stores within it
// belong to the same commit.
bool VStoreAttempt::settleEarlier()
{
    if (!m_unsure || !m_unsure->pending() || VTransactionScope::openOnThisThread())
        return true;
    bool clusterPaused = false;
    switch (settle(*m_unsure, &clusterPaused)) {
    case VUnsureCommit::Committed:
        if (m_inform)
            m_inform(earlierStoredText());
        return true;
    case VUnsureCommit::NotCommitted:
        if (m_inform)
            m_inform(earlierNotStoredText());
        return true;
    case VUnsureCommit::Unknown:
        break;
    }
    m_report(clusterPaused ? clusterWaitsText() : commitUnknownText());
    return false;
}

VUnsureCommit::Outcome VStoreAttempt::settle(VUnsureCommit& holder, bool* clusterPaused)
{
    // A session the broken commit took with it is opened anew, on the
    // connection the tries use.
    VConnectionScope connection(m_connectionName);
    const VUnsureCommit::Outcome outcome = holder.settle(connection.db());
    // A commit the cluster holds is no broken connection, though no answer
    // came in time.
    if (outcome == VUnsureCommit::Unknown && clusterPaused)
        *clusterPaused = VServerLock::clusterPaused(connection.db());
    return outcome;
}

// The try's state goes back to where it started; what the store gave is
// kept with the unsure commit and given again once it proves stored. Asked
// at once; a server that cannot answer yet is asked by the next store.
bool VStoreAttempt::holdUnsureCommit()
{
    const std::function<void()> after = m_takeSnapshot ? m_takeSnapshot() : std::function<void()>();
    std::vector<std::function<void()>> confirmed = m_transaction->takeUnconfirmed();
    restore();
    if (m_connection)
        m_connection->release();
    VUnsureCommit once;
    VUnsureCommit& holder = m_unsure ? *m_unsure : once;
    holder.hold(
        m_mark,
        [after, confirmed]() {
            if (after)
                after();
            for (const std::function<void()>& action : confirmed)
                action();
        },
        m_ranIn);
    bool clusterPaused = false;
    switch (settle(holder, m_unsure ? &clusterPaused : nullptr)) {
    case VUnsureCommit::Committed:
        if (m_inform)
            m_inform(storedAfterAllText());
        return true;
    case VUnsureCommit::NotCommitted:
        m_report(connectionLostText());
        return false;
    case VUnsureCommit::Unknown:
        break;
    }
    m_report(clusterPaused ? clusterWaitsText() : m_unsure ? commitUnknownText() : commitUnsureText());
    return false;
}

bool VStoreAttempt::fail(const QString& message, const QString& stepMessage)
{
    m_failed = true;
    m_started = false;
    const bool hadTransaction = inTransaction();
    const bool rolledBack = !m_transaction || m_transaction->rollback();
    // Without a transaction of its own the statements stay, unless the
    // caller's transaction drops them and runs the whole store again.
    const bool repeatedByCaller = !hadTransaction && VTransactionScope::failureWillBeRepeated();
    if (hadTransaction || repeatedByCaller)
        restore();
    if (hadTransaction && toldServerState(m_transaction->cannotServe(), m_transaction->metLockWait()))
        return false;
    if (m_connection)
        m_connection->release();
    if (hadTransaction && m_transaction->metConcurrentWriter() && !m_lastTry) {
        m_again = true;
        return false;
    }
    if (repeatedByCaller)
        return false;
    // The enclosing store tells a lock waited for in vain or a broken
    // connection, once.
    if (!hadTransaction && (VTransactionScope::failureMetLockWait() || VTransactionScope::failureLostConnection()))
        return false;
    if (hadTransaction && m_transaction->connectionLost()) {
        m_report(connectionLostText());
        return false;
    }
    // The step's own words would blame the server's error, not the wait.
    if (hadTransaction && m_transaction->metLockWait()) {
        m_report(lockHeldText());
        return false;
    }
    if (!message.isEmpty())
        m_report(message);
    if (!rolledBack && !m_rollbackFailedText.isEmpty())
        m_report(m_rollbackFailedText);
    if (!stepMessage.isEmpty())
        m_report(stepMessage);
    return false;
}

bool VStoreAttempt::toldServerState(bool cannotServe, bool waitedInVain)
{
    if (!m_connection)
        return false;
    if (cannotServe) {
        // Another node, or this one later, serves the next try.
        VSqlDatabase::dropSession(m_connection->db());
        m_connection->release();
        m_report(cannotServeText());
        return true;
    }
    // Running the try again would only wait once more.
    if (waitedInVain && VServerLock::held(m_connection->db())) {
        m_connection->release();
        m_report(serverLockedText());
        return true;
    }
    // A set-up holds its rows until it ends, a minute and more.
    VSqlInit::Claim claim;
    if (waitedInVain && VSqlInit::readClaim(m_connection->db(), claim) && !claim.holder.isEmpty()) {
        m_connection->release();
        m_report(setupHoldsRowsText(claim.holder, claim.since));
        return true;
    }
    return false;
}

bool VStoreAttempt::commit()
{
    if (!m_transaction || m_transaction->commit()) {
        if (m_connection)
            m_connection->release();
        return true;
    }
    if (m_transaction->commitUnsure() && !m_mark.isEmpty())
        return holdUnsureCommit();
    // Whether or not a rollback is sent, what failed to commit is not in the
    // catalogue: the caller's state goes back, so that it never names a row
    // the commit did not store.
    const bool lost = m_transaction->connectionLost();
    restore();
    if (!lost && toldServerState(m_transaction->cannotServe(), m_transaction->metLockWait()))
        return false;
    if (m_connection)
        m_connection->release();
    if (m_transaction->metConcurrentWriter() && !m_lastTry) {
        m_again = true;
        return false;
    }
    if (lost)
        m_report(connectionLostText());
    else if (m_transaction->metLockWait())
        m_report(lockHeldText());
    else if (m_transaction->commitUnsure())
        m_report(commitUnsureText());
    else if (!m_commitFailedText.isEmpty())
        m_report(m_commitFailedText);
    return false;
}
