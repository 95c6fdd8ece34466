#ifndef SORVTEST_TESTDATABASE_H
#define SORVTEST_TESTDATABASE_H

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace SorvTest {

// The Unix socket of the private server the test command started
// (SORVANITE_TEST_SOCKET, else MYSQL_UNIX_PORT); empty when none.
QString socketPath();

// A fresh database on the private server for one test, dropped again by the
// destructor. create() also points Qt's default connection at it (closed).
class TestDatabase
{
public:
    explicit TestDatabase(const QString& tag = QString());
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // False with error() when the server cannot be reached.
    bool create(bool configureDefaultConnection = true);
    QString name() const { return m_name; }
    QString error() const { return m_error; }

    // Sets up Qt's default connection for this database, closed; with a
    // login, the connection logs in as that account instead of root.
    void configureDefault(const QString& login = QString()) const;
    // A further login on the private server with every right on this
    // database, for tests that act as several users; dropped with the
    // database. Returns the login name (unique to this database, derived
    // from the tag), empty on failure.
    QString addAccount(const QString& tag);
    // Runs a statement on an admin connection to this database.
    bool exec(const QString& sql, QString* error = nullptr) const;
    // The first column of the first row of a statement, or invalid.
    QVariant scalar(const QString& sql) const;
    // The first column of every row of a statement; the error text alone
    // when it fails.
    QStringList column(const QString& sql) const;
    // CHECKSUM TABLE of the tables as "table=sum" lines: equal lists taken
    // before and after mean nothing was written.
    QStringList checksums(const QStringList& tables) const;
    // An open connection to this database under its own name (for checks),
    // made anew when the program under test has removed it.
    QSqlDatabase admin() const;

private:
    QString m_name;
    QString m_adminConnection;
    QString m_error;
    QStringList m_accounts;
    bool m_created = false;
};

}

// Skips unless the private server is there; fails (not skips) under the test
// command, which always provides one.
#define SORV_REQUIRE_DATABASE(db) \
    do { \
        if (!(db).create()) \
            QFAIL(qPrintable(QStringLiteral("No private database server: ") + (db).error())); \
    } while (false)

#endif
