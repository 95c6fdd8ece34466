#ifndef VSQLDATABASE_H
#define VSQLDATABASE_H

#include "vormak_global.h"

#include <QSqlDatabase>

class QSqlError;

// A handle on a database connection that never opens implicitly.
class LIBVORMAK_EXPORT VSqlDatabase : public QSqlDatabase
{
public:
    VSqlDatabase();
    VSqlDatabase(const QSqlDatabase& other);

    // On the owning thread: the named connection, unopened when closed.
    // For the default connection on another thread: that thread's own,
    // never-opened copy, removed when the thread finishes.
    //
    // The default connection on its own thread is looked at first: when the
    // server has ended its session (a restart, a killed session) or a
    // statement lost it, it is opened anew here, once, so that the next
    // statement goes to a live session instead of failing. Never while one
    // of the thread's transactions is open: a transaction that lost its
    // session must fail as a whole, not go on in a new one. A session that
    // a statement lost is seen at every call; whether the server ended it
    // is asked of the socket once per turn of the event loop, that is once
    // per operation, not for every row that an operation reads.
    static VSqlDatabase database(const QString& connectionName = QLatin1String(QSqlDatabase::defaultConnection));

    // A connection that never opens and fails every statement, for a caller
    // that must not write: nothing it runs reaches a server, and a query
    // made on it does not fall back to the default connection as one on an
    // invalid handle would.
    static VSqlDatabase refused();

    // Every connection of the program opens through these: Qt's MySQL driver
    // settles on the three-byte utf8 with MariaDB's client library, which
    // refuses characters outside the Basic Multilingual Plane, so an opened
    // MySQL connection is switched to utf8mb4.
    //
    // Without timeouts a server that stops answering holds the caller for
    // good, so a MySQL connection opens with connect, read and write timeouts
    // unless its connect options name their own: the default connection
    // defaultConnectTimeout and defaultReadWriteTimeout, every other
    // connection defaultConnectTimeout and workerReadWriteTimeout, and any
    // connection under LongStatements longReadWriteTimeout to read or write
    // (see below). The connect options it keeps stay as they were given.
    bool open();
    bool open(const QString& user, const QString& password);
    static bool openConnection(QSqlDatabase& db);
    // The same with the given timeouts in seconds.
    static bool openConnection(QSqlDatabase& db, int connectTimeout, int readWriteTimeout);

    // Whether a statement failed because the connection itself is gone: the
    // server went away, was shut down, the link broke or the session was
    // killed. Such a connection serves no further statement until reopened.
    static bool connectionLost(const QSqlError& error);
    // Whether a statement or an open failed because no server answered:
    // the connection was lost, or none could be made to the server.
    static bool notAnswered(const QSqlError& error);
    // Whether a statement failed because the server cannot serve now: a
    // cluster node cut off from the others, or not ready yet. Nothing was
    // stored or read; another node, or the same one later, may serve.
    static bool cannotServe(const QSqlError& error);
    // Asks db's server whether it serves now; true where it cannot tell (a
    // server outside a cluster always serves).
    static bool serves(const QSqlDatabase& db);
    // What the user is told of a server that cannot serve now.
    static QString cannotServeText();
    // Gives up db's session as one that cannot answer: closed now, and the
    // default connection on its own thread opened anew at its next use, so
    // that the next operation may reach a node that serves.
    static void dropSession(QSqlDatabase& db);
    // Whether an open MySQL connection has lost its session without a
    // statement: the server closed it, or the client library gave it up
    // after a failed statement. Looks at the client's socket only, without
    // a word to the server; false when it cannot tell.
    static bool sessionLost(const QSqlDatabase& db);
    // A number that changes every time db's connection is opened through
    // this class: what was kept for one session (prepared statements,
    // looked-up ids) holds only while it stays the same. 0 before the first
    // open.
    static quint64 session(const QSqlDatabase& db);
    // A session opened through this class reads committed rows in its
    // transactions, where the server's logging allows it. Gives db's session
    // that level where it was opened past this class (by Qt's own open, or
    // again by the client library on its own after a lost connection); asks
    // the server nothing for a session this class opened.
    static void keepReadCommitted(const QSqlDatabase& db);
    // The read timeout in seconds that db's connection was opened with.
    static int readTimeout(const QSqlDatabase& db);

    // Whether the server still held a transaction open after db's last
    // answer, as that answer's status says: 1 or 0; -1 where the connection
    // is not MariaDB's client or its last statement failed, since a
    // failure's answer carries no status.
    static int inTransactionAfterLastAnswer(const QSqlDatabase& db);
    // How long a statement of a connection read with readTimeout waits for
    // another session's lock, a row's or a table's or the whole server's
    // (a backup's global read lock), in seconds: well within the read timeout, so
    // that the three tries of a store that met a held lock end within
    // about twice the read timeout, told as a lock wait.
    static int lockWaitTimeout(int readTimeout);

    // Whether the default connection's server is out of reach for this
    // thread now: its session is lost, or opening it failed for want of an
    // answer. Asked where a failure is reported, to tell the user why.
    static bool serverUnreachable();
    // The message for it, the same wherever it is shown.
    static QString serverUnreachableText();
    // Why db did not open, as a clause the caller puts after "Could not
    // connect to the database X: ": a login the server refused, or no server
    // that answered. Empty where only the server's own text tells more.
    static QString openRefusalText(const QSqlDatabase& db, const QSqlError& error);

    // The GUI thread waits on the default connection: 10 s to connect and
    // 20 s for each read or write, so that a server that stops answering
    // gives the user a message within half a minute even when one wait to
    // read is followed by one to connect again. Threads of their own wait
    // 10 s and 30 s; their owners wait for them when they end.
    static constexpr int defaultConnectTimeout = 10;
    static constexpr int defaultReadWriteTimeout = 20;
    static constexpr int workerReadWriteTimeout = 30;
    // Schema upgrades may run for minutes; they run on a thread of their own.
    static constexpr int longReadWriteTimeout = 600;

    // While it lives, connections opened on the calling thread wait up to
    // longReadWriteTimeout for each read or write.
    class LIBVORMAK_EXPORT LongStatements
    {
    public:
        LongStatements();
        ~LongStatements();
        LongStatements(const LongStatements&) = delete;
        LongStatements& operator=(const LongStatements&) = delete;

    private:
        bool m_outer;
    };

    // Caps every timeout of the connections opened from now on at this many
    // seconds, so that a test of a server that stopped answering ends soon;
    // 0 lifts the cap. Defined only in the test build (VORMAK_TEST_HOOKS).
    static void setTimeoutCapForTesting(int seconds);
    // Turns the look at the client's socket off, so that a test can show
    // what happens where it cannot tell a lost session. Test build only.
    static void setSessionCheckForTesting(bool enabled);

    // Creates the default connection from the settings group "database" when
    // there is none (driver "QMYSQL" when unset). Does not open it.
    static bool setupDefaultConnection();
    // Closes the default connection if open and applies the values; a changed
    // driver re-adds the connection. Does not open it.
    static void configureDefaultConnection(const QString& driver, const QString& host, int port,
                                           const QString& database, const QString& user,
                                           const QString& password, const QString& connectOptions);
    // Writes the default connection's values to the settings group "database".
    static void saveDefaultConnection();

private:
    explicit VSqlDatabase(QSqlDriver* driver);
};

#endif
