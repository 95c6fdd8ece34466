#ifndef VSERVERLOCK_H
#define VSERVERLOCK_H

#include "vormak_global.h"

#include <QSqlDatabase>
#include <QString>

// Whether a wait in vain was for the whole server, locked for a backup,
// rather than for rows that another session holds: asked after the wait,
// with statements that wait only for the server's own locks, a second each.
// A backup locks in stages: a global read lock or LOCK TABLES hold every
// write; mariadb-backup's BACKUP STAGE BLOCK_DDL holds changes of tables,
// and its BLOCK_COMMIT every commit that wrote, while the writes themselves
// still run. MDL and row waits end with the same error, so the statement
// that waited tells which it was.
class LIBVORMAK_EXPORT VServerLock
{
public:
    // What the waiter needs: rows and their commit (a store), or the
    // tables themselves as well (the set-up).
    enum Need { Rows, Tables };

    // The session must be outside a transaction (the probe commits one that
    // leaves nothing); within one, or on another server kind, false.
    static bool held(QSqlDatabase db, Need need = Rows);

    // Whether db's server is a cluster node that flow control holds now: a
    // node that cannot apply what the others commit (one a backup holds
    // under LOCK TABLES, say) has the whole cluster pause, every commit
    // waits, and every node still shows itself synced. False where the
    // server does not tell.
    static bool clusterPaused(QSqlDatabase db);
};

#endif
