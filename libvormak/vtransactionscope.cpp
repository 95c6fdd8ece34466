#include "vtransactionscope.h"

#include <QSqlDriver>

namespace {
bool failCommits = false;
}

VTransactionScope::VTransactionScope(QSqlDatabase db, bool begin)
    : m_db(db)
{
    if (begin && m_db.isOpen() && m_db.driver() && m_db.driver()->hasFeature(QSqlDriver::Transactions))
        m_active = m_db.transaction();
}

VTransactionScope::~VTransactionScope()
{
    rollback();
}

bool VTransactionScope::commit()
{
    if (!m_active)
        return true;
    if (failCommits) {
        rollback();
        return false;
    }
    if (m_db.commit()) {
        m_active = false;
        return true;
    }
    rollback();
    return false;
}

bool VTransactionScope::rollback()
{
    if (!m_active)
        return true;
    m_active = false;
    return m_db.rollback();
}

#ifdef VORMAK_TEST_HOOKS
void VTransactionScope::failCommitsForTesting(bool fail)
{
    failCommits = fail;
}
#endif
