#ifndef VUNSURECOMMIT_H
#define VUNSURECOMMIT_H

#include "vormak_global.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

// A store whose COMMIT went out but whose answer never came: the server may
// have stored it or not. Each store's transaction writes a mark of its own, a
// random token in markTable(), which is there exactly when that transaction
// was committed; the stored object holds the mark until the server tells.
// An id the store inserted would not do: after a crash the server may hand
// out again the auto-increment value of an insert that never committed, and
// another user's row then stands where ours would be.
class LIBVORMAK_EXPORT VUnsureCommit
{
public:
    enum Outcome { Committed, NotCommitted, Unknown };

    // The framework's table of marks, and the statement that makes it.
    static QString markTable();
    static QString createMarkTableStatement();
    // Whether the table of marks has the index on the time that the removal
    // of old marks reads (an earlier version made it without); false with
    // error when the server does not tell.
    static bool markTableIndexed(QSqlDatabase db, bool& indexed, QString& error, QSqlError* failure = nullptr);
    // Gives a table of marks made by an earlier version that index; false
    // when it could not.
    static bool indexMarkTable(QSqlDatabase db, QString& error);
    // A mark no other store has written or will write.
    static QString newMark();
    // The statement that writes the mark within the open transaction, and
    // the one that begins the transaction and writes the mark at once (a
    // MariaDB server's; empty for another).
    static QString markStatement(const QString& mark);
    static QString beginMarkedStatement(const QString& mark, QSqlDriver::DbmsType server);

    // The server session a store ran in. A session id names that session
    // only on the server instance that gave it out: behind a proxy, or after
    // a restart, the same id may name another session.
    struct Session
    {
        quint64 id = 0;
        // The instance: host, port and socket, when it started, and what
        // no other instance shares.
        QString server;
        qint64 started = 0;
        QString instance;

        bool known() const { return id != 0; }
        bool sameServer(const Session& other) const;
    };
    // The session of db's connection, asked once per session of the
    // connection; unknown where the server cannot tell.
    static Session sessionOf(QSqlDatabase db, QSqlError* unanswered = nullptr);

    bool pending() const { return !m_mark.isEmpty(); }
    // Holds the store until it is settled; `committed` gives the stored
    // object what the store gave it, once it is known to be stored. `ranIn`
    // is the session the store's transaction ran in.
    void hold(const QString& mark, std::function<void()> committed, const Session& ranIn);
    // Asks db's server. A store still within its commit is waited for: its
    // mark stays locked until the server has decided. The store's own
    // session, left idle by a client that gave it up, is ended first, so
    // that the transaction it may still hold open is decided now, not when
    // the server times the session out. Committed runs what was held;
    // Committed and NotCommitted end the hold, Unknown keeps it.
    Outcome settle(QSqlDatabase db);

    // A mark is needed until its store is settled: at the latest by the
    // holder's next store, within the session or the next one. Marks older
    // than MarkLifetimeDays are removed before the first marked transaction
    // of each session of a connection, SweepChunk at a time; while a chunk
    // comes back full, one more goes every SweepEvery marked transactions,
    // more than the session itself adds. Removing each mark after its store
    // would cost every store a second write.
    static const int MarkLifetimeDays = 7;
    static const int SweepChunk = 1000;
    static const int SweepEvery = 100;
    static QString oldMarksStatement();
    // Runs before each marked transaction and removes old marks when they are
    // due. The error of a look the server left unanswered, for the store to
    // end with; otherwise none.
    static QSqlError sweep(QSqlDatabase db);

private:
    void endAbandonedSession(QSqlDatabase db) const;

    QString m_mark;
    std::function<void()> m_committed;
    Session m_ranIn;
};

#endif
