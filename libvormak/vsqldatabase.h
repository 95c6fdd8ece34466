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
    static VSqlDatabase database(const QString& connectionName = QLatin1String(QSqlDatabase::defaultConnection));

    // Every connection of the program opens through these: Qt's MySQL driver
    // settles on the three-byte utf8 with MariaDB's client library, which
    // refuses characters outside the Basic Multilingual Plane, so an opened
    // MySQL connection is switched to utf8mb4.
    //
    // Without timeouts a server that stops answering holds the caller for
    // good, so a MySQL connection opens with connect, read and write timeouts
    // unless its connect options name their own: the default connection
    // 10 s to connect and 600 s to read or write (schema upgrades run long),
    // every other connection 10 s and 60 s. The connect options it keeps
    // stay as they were given.
    bool open();
    bool open(const QString& user, const QString& password);
    static bool openConnection(QSqlDatabase& db);
    // The same with the given timeouts in seconds.
    static bool openConnection(QSqlDatabase& db, int connectTimeout, int readWriteTimeout);

    // Whether a statement failed because the connection itself is gone: the
    // server went away, was shut down, the link broke or the session was
    // killed. Such a connection serves no further statement until reopened.
    static bool connectionLost(const QSqlError& error);

    static constexpr int defaultConnectTimeout = 10;
    static constexpr int defaultReadWriteTimeout = 600;
    static constexpr int workerReadWriteTimeout = 60;

    // Caps every timeout of the connections opened from now on at this many
    // seconds, so that a test of a server that stopped answering ends soon;
    // 0 lifts the cap. Defined only in the test build (VORMAK_TEST_HOOKS).
    static void setTimeoutCapForTesting(int seconds);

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
};

#endif
