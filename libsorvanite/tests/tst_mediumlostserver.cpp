// A save during which the database server dies: the test runs a server of
// its own, holds a medium's store inside it (a trigger that sleeps) and kills
// the server process (SIGKILL). The server takes the unfinished transaction
// back when it starts again, so the store tells the user that the connection
// was lost and nothing was stored, never that rolling back failed.

#include "model/medium.h"

#include "tst_storefixture.h"

#include <privateserver.h>
#include <signaltexts.h>

#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>

#include <signal.h>
#include <sys/types.h>

using SorvTest::signalTexts;

namespace {

const QString Database = QStringLiteral("lostsave");

const char* const SeedStatements[] = {
    "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'generic')",
    "INSERT INTO sorvanite_manufacturers (id, name) VALUES (1, 'Acme')",
    "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')",
    "INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (1, 'Me', 'M', 'root', '')",
};

}

class TestMediumLostServer : public StoreTestBase
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void serverKilledDuringStore();

private:
    void useServer(const QString& database);
    // Runs statements on a connection of their own, outside the program's.
    bool admin(const QStringList& statements);
    int rowsIn(const QString& table);

    SorvTest::PrivateServer m_server;
};

void TestMediumLostServer::useServer(const QString& database)
{
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, database, QStringLiteral("root"),
                                             QString(), QStringLiteral("UNIX_SOCKET=") + m_server.socket());
}

bool TestMediumLostServer::admin(const QStringList& statements)
{
    const QString name = QStringLiteral("lostserver-admin");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + m_server.socket());
        ok = db.open();
        QSqlQuery query(db);
        for (const QString& statement : statements) {
            if (ok && !query.exec(statement)) {
                qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
                ok = false;
            }
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

int TestMediumLostServer::rowsIn(const QString& table)
{
    const QString name = QStringLiteral("lostserver-count");
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setUserName(QStringLiteral("root"));
        db.setDatabaseName(Database);
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + m_server.socket());
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.first())
            rows = query.value(0).toInt();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

void TestMediumLostServer::initTestCase()
{
    enterRuntime();
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // The server is killed later on: what was committed before must survive.
    QVERIFY(admin({ QStringLiteral("SET GLOBAL innodb_flush_log_at_trx_commit = 1"),
                    QStringLiteral("CREATE DATABASE %1").arg(Database) }));
    useServer(Database);
    QVERIFY2(SorvTest::applyCoreSchema(error), qPrintable(error));
    QStringList seed;
    for (const char* statement : SeedStatements)
        seed << QStringLiteral("USE %1").arg(Database) << QString::fromUtf8(statement);
    QVERIFY(admin(seed));
    VSqlDatabase::database().close();
}

void TestMediumLostServer::cleanupTestCase()
{
    VSqlDatabase::database().close();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    m_server.stop();
    inRuntime.reset();
}

void TestMediumLostServer::serverKilledDuringStore()
{
    // The store waits in its keyword link until the server is gone.
    QVERIFY(admin({ QStringLiteral("USE %1").arg(Database),
                    QStringLiteral("CREATE TRIGGER hold_store BEFORE INSERT ON sorvanite_materialhaskeywords "
                                   "FOR EACH ROW DO SLEEP(60)") }));

    Medium medium;
    medium.setTitle(QStringLiteral("Lost Save"));
    medium.setType(1u, false);
    medium.setManufacturer(1u, false);
    medium.setGenre(1u, false);
    medium.addKeyword(QStringLiteral("Lost"));
    QSignalSpy errors(&medium, &Medium::error);

    const QString socket = m_server.socket();
    const qint64 pid = m_server.pid();
    std::atomic<bool> killed { false };
    std::thread killer([&]() {
        const QString name = QStringLiteral("lostserver-killer");
        {
            QSqlDatabase watch = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            watch.setUserName(QStringLiteral("root"));
            watch.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socket);
            if (watch.open()) {
                QSqlQuery query(watch);
                QDeadlineTimer deadline(30000);
                while (!deadline.hasExpired()) {
                    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                                  "WHERE STATE = 'User sleep' OR INFO LIKE 'DO SLEEP(60)%'"))
                        && query.first() && query.value(0).toInt() > 0) {
                        ::kill(pid_t(pid), SIGKILL);
                        killed = true;
                        break;
                    }
                    QThread::msleep(10);
                }
                query.finish();
                watch.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    const bool stored = medium.store(true, true);
    killer.join();
    QVERIFY(killed);
    m_server.kill();

    QVERIFY(!stored);
    QCOMPARE(signalTexts(errors), QStringList { VStoreAttempt::connectionLostText() });
    // The medium is as it was before the save.
    QCOMPARE(medium.id(), 0u);
    QCOMPARE(medium.user(), 0u);
    QVERIFY(!VSqlDatabase::database().isOpen());

    // Started again, the server has taken the unfinished save back.
    QString error;
    QVERIFY2(m_server.restart(&error), qPrintable(error));
    for (const char* table : { "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_keywords",
                               "sorvanite_materialhaskeywords" })
        QCOMPARE(rowsIn(QLatin1String(table)), 0);

    // Saved again, it is stored whole.
    QVERIFY(admin({ QStringLiteral("USE %1").arg(Database), QStringLiteral("DROP TRIGGER hold_store") }));
    errors.clear();
    QVERIFY2(medium.store(true, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    for (const char* table : { "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_keywords",
                               "sorvanite_materialhaskeywords" })
        QCOMPARE(rowsIn(QLatin1String(table)), 1);
}

QTEST_MAIN(TestMediumLostServer)
#include "tst_mediumlostserver.moc"
