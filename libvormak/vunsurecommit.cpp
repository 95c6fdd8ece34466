#include "vunsurecommit.h"

#include <QSqlDriver>
#include <QSqlQuery>

void VUnsureCommit::hold(const Row& row, std::function<void()> committed)
{
    m_row = row;
    m_committed = std::move(committed);
}

VUnsureCommit::Outcome VUnsureCommit::settle(QSqlDatabase db)
{
    if (!pending())
        return NotCommitted;
    if (!db.isOpen() || !db.driver())
        return Unknown;
    // A plain read would not see a row whose commit the server is still
    // writing; a locking read waits for it, in a transaction of its own so
    // that the lock is really taken.
    const bool transaction = db.driver()->hasFeature(QSqlDriver::Transactions) && db.transaction();
    bool asked = false;
    bool found = false;
    {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LOCK IN SHARE MODE")
                          .arg(db.driver()->escapeIdentifier(m_row.table, QSqlDriver::TableName),
                               db.driver()->escapeIdentifier(m_row.keyColumn, QSqlDriver::FieldName)));
        query.addBindValue(m_row.key);
        asked = query.exec();
        found = asked && query.first();
    }
    if (transaction)
        db.rollback();
    if (!asked)
        return Unknown;
    const std::function<void()> committed = std::move(m_committed);
    m_row = Row();
    m_committed = nullptr;
    if (!found)
        return NotCommitted;
    if (committed)
        committed();
    return Committed;
}
