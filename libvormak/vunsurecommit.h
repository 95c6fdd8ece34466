#ifndef VUNSURECOMMIT_H
#define VUNSURECOMMIT_H

#include "vormak_global.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>

// A store whose COMMIT went out but whose answer never came: the server may
// have stored it or not. The stored object holds it until a row that the
// store inserted tells which: an auto-increment id is never handed out
// twice, so that row exists exactly when the store was committed.
class LIBVORMAK_EXPORT VUnsureCommit
{
public:
    struct Row
    {
        QString table;
        QString keyColumn;
        QVariant key;
        bool isNull() const { return table.isEmpty(); }
    };
    enum Outcome { Committed, NotCommitted, Unknown };

    bool pending() const { return !m_row.isNull(); }
    // Holds the store until it is settled; `committed` gives the stored
    // object what the store gave it, once it is known to be stored.
    void hold(const Row& row, std::function<void()> committed);
    // Asks db's server. A store still within its commit is waited for: its
    // row stays locked until the server has decided. Committed runs what was
    // held; Committed and NotCommitted end the hold, Unknown keeps it.
    Outcome settle(QSqlDatabase db);

private:
    Row m_row;
    std::function<void()> m_committed;
};

#endif
