/*
 * Gives a test a database of its own through Qt's QMYSQL driver, over a Unix socket. The
 * constructor just settles the names; create() opens the admin connection and makes the database,
 * and the destructor drops it together with the added accounts. Statements and checks go through
 * admin(), which registers and opens the connection again if it has gone. Qt's default connection
 * is a separate one, set up closed for other code to open.
 */
#include "testdatabase.h"

#include <vsqldatabase.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace SorvTest {

QString socketPath()
{
    QString s = qEnvironmentVariable("SORVANITE_TEST_SOCKET");
    if (s.isEmpty())
        s = qEnvironmentVariable("MYSQL_UNIX_PORT");
    return s;
}

// Tells the databases of one process apart; the process id in the name does so between processes.
static QAtomicInt counter;

TestDatabase::TestDatabase(const QString& tag)
{
    QString t = tag;
    if (t.isEmpty() && QTest::currentTestFunction())
        t = QString::fromLatin1(QTest::currentTestFunction());
    // The name is put into SQL text and file-like names, so other characters become underscores:
    // "a-b c" turns into "a_b_c".
    t.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    // Process 4711 with the tag "Save" gets t_4711_0_save for its first database. The server
    // limits names to 64 characters; a tag cut to 30 leaves 34 for the rest.
    m_name = QStringLiteral("t_%1_%2_%3").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1)).arg(t.left(30)).toLower();
    m_adminConnection = QStringLiteral("sorvtest-admin-") + m_name;
}

TestDatabase::~TestDatabase()
{
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection))) {
        QSqlDatabase def = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        // A default connection that points at another database by now is left alone.
        if (def.databaseName() == m_name)
            def.close();
    }
    // The program under test may have removed every connection, this one too.
    if (m_created || QSqlDatabase::contains(m_adminConnection)) {
        {
            // Both db and q must be gone before removeDatabase() below, which warns about
            // connections still in use; hence the inner block.
            QSqlDatabase db = admin();
            if (db.isOpen()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
                for (const QString& login : qAsConst(m_accounts))
                    q.exec(QStringLiteral("DROP USER IF EXISTS '%1'@'localhost'").arg(login));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(m_adminConnection);
    }
}

bool TestDatabase::create(bool configureDefaultConnection)
{
    const QString sock = socketPath();
    if (sock.isEmpty()) {
        m_error = QStringLiteral("SORVANITE_TEST_SOCKET is not set; run the tests through scripts/test.sh");
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_adminConnection);
        db.setHostName(QStringLiteral("localhost"));
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + sock);
        if (!db.open()) {
            m_error = db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci").arg(m_name))
            || !q.exec(QStringLiteral("USE `%1`").arg(m_name))) {
            m_error = q.lastError().text();
            return false;
        }
        // From here on admin() selects the database when it builds the connection anew, and the
        // destructor cleans up even if the connection was removed.
        m_created = true;
        // The first login could not name a database that did not exist yet. Opening again with the
        // name set makes later reconnects land in it too.
        db.close();
        db.setDatabaseName(m_name);
        if (!VSqlDatabase::openConnection(db)) {
            m_error = db.lastError().text();
            return false;
        }
    }
    if (configureDefaultConnection)
        configureDefault();
    return true;
}

QString TestDatabase::addAccount(const QString& tag)
{
    // Test databases are named after the process and a counter, so the
    // login is too: parallel tests never share an account.
    const QString login = QStringLiteral("%1_%2").arg(tag, m_name.section(QLatin1Char('_'), 1, 2)).left(80);
    // For the database t_4711_0_save and the tag "second" the login is second_4711_0, as section()
    // takes the fields 1 to 2 between underscores.
    if (!exec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'localhost'").arg(login))
        || !exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'localhost'").arg(m_name, login)))
        return QString();
    // Asking for the same tag twice lists the login twice, which DROP USER IF EXISTS tolerates.
    m_accounts << login;
    return login;
}

void TestDatabase::configureDefault(const QString& login) const
{
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    // The old connection goes first, as Qt warns when addDatabase() meets a name in use. The
    // handle that close() is called on ends with its statement, before removeDatabase().
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    db.setHostName(QStringLiteral("localhost"));
    db.setUserName(login.isEmpty() ? QStringLiteral("root") : login);
    db.setDatabaseName(m_name);
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath());
}

QSqlDatabase TestDatabase::admin() const
{
    if (!QSqlDatabase::contains(m_adminConnection)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_adminConnection);
        db.setHostName(QStringLiteral("localhost"));
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath());
        if (m_created)
            db.setDatabaseName(m_name);
    }
    // The false keeps Qt from opening the connection by itself; that is left to the call below.
    QSqlDatabase db = QSqlDatabase::database(m_adminConnection, false);
    if (!db.isOpen())
        VSqlDatabase::openConnection(db);
    return db;
}

bool TestDatabase::exec(const QString& sql, QString* error) const
{
    QSqlQuery q(admin());
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    else
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

QVariant TestDatabase::scalar(const QString& sql) const
{
    QSqlQuery q(admin());
    if (q.exec(sql) && q.next())
        return q.value(0);
    return QVariant();
}

QStringList TestDatabase::column(const QString& sql) const
{
    QSqlQuery q(admin());
    // With the error text as the one value, a comparison with the expected list shows why the
    // statement failed.
    if (!q.exec(sql))
        return QStringList() << q.lastError().text();
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    return values;
}

QStringList TestDatabase::checksums(const QStringList& tables) const
{
    QSqlQuery q(admin());
    q.exec(QStringLiteral("CHECKSUM TABLE ") + tables.join(QStringLiteral(", ")));
    QStringList sums;
    // The server names tables with their database, so a line reads like
    // "t_4711_0_save.genre=12345".
    while (q.next())
        sums << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return sums;
}

}
