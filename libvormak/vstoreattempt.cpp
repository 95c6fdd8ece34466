#include "vstoreattempt.h"

#include "vconnectionscope.h"

VStoreAttempt::VStoreAttempt(Report report, VTransactionScope::CommitMode mode)
    : m_report(std::move(report))
    , m_mode(mode)
{
}

VStoreAttempt::~VStoreAttempt() = default;

QString VStoreAttempt::connectionLostText()
{
    return tr("The connection to the database server was lost during the save. The server discards an "
              "unfinished save, so nothing of it was stored.");
}

bool VStoreAttempt::run(const Try& attempt)
{
    return VTransactionScope::retried([&](bool lastTry, bool& again) {
        m_lastTry = lastTry;
        m_again = false;
        m_failed = false;
        m_restore = m_takeSnapshot ? m_takeSnapshot() : std::function<void()>();
        bool stored = attempt(*this);
        if (stored)
            stored = commit();
        else if (!m_failed && m_transaction && m_transaction->active()) {
            // Told by the try itself; what it wrote is taken back all the same.
            m_transaction->rollback();
            restore();
        }
        again = m_again;
        endTry();
        return stored;
    });
}

bool VStoreAttempt::open()
{
    if (!m_connection)
        m_connection = std::make_unique<VConnectionScope>(m_connectionName);
    return m_connection->isOpen();
}

VSqlDatabase& VStoreAttempt::db()
{
    open();
    return m_connection->db();
}

void VStoreAttempt::begin(bool useTransaction)
{
    m_transaction = std::make_unique<VTransactionScope>(db(), useTransaction, m_mode);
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
    m_transaction.reset();
    m_connection.reset();
    m_restore = nullptr;
}

bool VStoreAttempt::fail(const QString& message, const QString& stepMessage)
{
    m_failed = true;
    const bool hadTransaction = inTransaction();
    const bool rolledBack = !m_transaction || m_transaction->rollback();
    // Without a transaction of its own the statements stay, unless the
    // caller's transaction drops them and runs the whole store again.
    const bool repeatedByCaller = !hadTransaction && VTransactionScope::failureWillBeRepeated();
    if (hadTransaction || repeatedByCaller)
        restore();
    if (m_connection)
        m_connection->release();
    if (hadTransaction && m_transaction->metConcurrentWriter() && !m_lastTry) {
        m_again = true;
        return false;
    }
    if (repeatedByCaller)
        return false;
    // The enclosing store tells a broken connection, once.
    if (!hadTransaction && VTransactionScope::failureLostConnection())
        return false;
    if (hadTransaction && m_transaction->connectionLost()) {
        m_report(connectionLostText());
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

bool VStoreAttempt::commit()
{
    if (!m_transaction || m_transaction->commit()) {
        if (m_connection)
            m_connection->release();
        return true;
    }
    // A failed commit is rolled back unless the caller keeps it; a
    // transaction lost against another writer or with the connection the
    // server has dropped in any case.
    const bool lost = m_transaction->connectionLost();
    if (m_mode == VTransactionScope::RollBackFailedCommit || m_transaction->metConcurrentWriter() || lost)
        restore();
    if (m_connection)
        m_connection->release();
    if (m_transaction->metConcurrentWriter() && !m_lastTry) {
        m_again = true;
        return false;
    }
    if (lost)
        m_report(connectionLostText());
    else if (!m_commitFailedText.isEmpty())
        m_report(m_commitFailedText);
    return false;
}
