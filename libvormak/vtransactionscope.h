#ifndef VTRANSACTIONSCOPE_H
#define VTRANSACTIONSCOPE_H

#include "vormak_global.h"

#include <QSqlDatabase>

// A database transaction for the length of one operation: begun by the
// constructor when asked for and the driver supports it, rolled back by the
// destructor unless commit() ran, so an early return never leaves it open.
class LIBVORMAK_EXPORT VTransactionScope
{
public:
    VTransactionScope(QSqlDatabase db, bool begin);
    ~VTransactionScope();
    VTransactionScope(const VTransactionScope&) = delete;
    VTransactionScope& operator=(const VTransactionScope&) = delete;

    bool active() const { return m_active; }
    // True without a transaction; a failed commit is rolled back.
    bool commit();
    // False when a rollback was needed and failed.
    bool rollback();

#ifdef VORMAK_TEST_HOOKS
    // Makes every commit fail (and roll back) until switched off: the one
    // failure a test cannot provoke through the server.
    static void failCommitsForTesting(bool fail);
#endif

private:
    QSqlDatabase m_db;
    bool m_active = false;
};

#endif
