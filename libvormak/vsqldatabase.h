#ifndef VSQLDATABASE_H
#define VSQLDATABASE_H

#include "vormak_global.h"

#include <QSqlDatabase>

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
    bool open();
    bool open(const QString& user, const QString& password);
    static bool openConnection(QSqlDatabase& db);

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
