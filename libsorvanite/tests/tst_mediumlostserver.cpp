// A save during which the database server dies: the test runs a server of
// its own, holds a medium's store inside it (a trigger that sleeps) and kills
// the server process (SIGKILL). The server takes the unfinished transaction
// back when it starts again, so the store tells the user that the connection
// was lost and nothing was stored, never that rolling back failed.
//
// A save whose COMMIT goes unanswered, through a relay that spoils the
// COMMIT or with the server stopped within it: whether the server stored it
// is found out before anything is stored again, the user is told which, and
// no medium is stored twice.

#include "model/medium.h"

#include "tst_storefixture.h"

#include <commitproxy.h>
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
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/types.h>
#include <hangbound.h>

using SorvTest::signalTexts;

namespace {

const QString Database = QStringLiteral("lostsave");

const char* const SeedStatements[] = {
    "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'generic')",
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
    void commitAnswerLost_data();
    void commitAnswerLost();
    void serverStoppedWithinCommit_data();
    void serverStoppedWithinCommit();
    void serverKilledWithinCommit();

private:
    // The program's connection through the relay, with short timeouts, and
    // an empty catalogue.
    void throughProxy();
    void emptyCatalogue();
    std::unique_ptr<Medium> newMedium(const QString& title);

    void useServer(const QString& database);
    // Runs statements on a connection of their own, outside the program's.
    bool admin(const QStringList& statements);
    int rowsIn(const QString& table);
    QStringList valuesOf(const QString& statement);

    SorvTest::PrivateServer m_server;
    std::unique_ptr<SorvTest::CommitProxy> m_proxy;
};

namespace {

// Every connection the program opens now waits this long to read; the
// relay holds a COMMIT back for longer.
const int ReadTimeout = 2;
const int HeldLongerThanReadTimeout = 3500;

const QStringList StoredTables = { QStringLiteral("sorvanite_materials"), QStringLiteral("sorvanite_userownmaterials"),
                                   QStringLiteral("sorvanite_materialhaskeywords") };

}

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

QStringList TestMediumLostServer::valuesOf(const QString& statement)
{
    const QString name = QStringLiteral("lostserver-values");
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + m_server.socket());
        QSqlQuery query(db);
        if (db.open() && query.exec(statement)) {
            while (query.next())
                values << query.value(0).toString();
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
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
    seed << QStringLiteral("USE %1").arg(Database) << SorvTest::manufacturersSeed();
    QVERIFY(admin(seed));
    VSqlDatabase::database().close();
}

void TestMediumLostServer::cleanupTestCase()
{
    VSqlDatabase::setTimeoutCapForTesting(0);
    VSqlDatabase::database().close();
    m_proxy.reset();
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

void TestMediumLostServer::throughProxy()
{
    VSqlDatabase::database().close();
    if (!m_proxy) {
        m_proxy = std::make_unique<SorvTest::CommitProxy>(m_server.socket());
        QString error;
        QVERIFY2(m_proxy->start(&error), qPrintable(error));
    }
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, Database, QStringLiteral("root"),
                                             QString(), m_proxy->connectOptions());
    VSqlDatabase::setTimeoutCapForTesting(ReadTimeout);
}

void TestMediumLostServer::emptyCatalogue()
{
    QVERIFY(admin({ QStringLiteral("USE %1").arg(Database), QStringLiteral("SET FOREIGN_KEY_CHECKS=0"),
                    QStringLiteral("TRUNCATE TABLE sorvanite_materialhaskeywords"),
                    QStringLiteral("TRUNCATE TABLE sorvanite_keywords"),
                    QStringLiteral("TRUNCATE TABLE sorvanite_userownmaterials"),
                    QStringLiteral("TRUNCATE TABLE sorvanite_materials") }));
}

std::unique_ptr<Medium> TestMediumLostServer::newMedium(const QString& title)
{
    auto medium = std::make_unique<Medium>();
    medium->setTitle(title);
    medium->setType(1u, false);
    medium->setManufacturer(1u, false);
    medium->setGenre(1u, false);
    medium->addKeyword(QStringLiteral("Lost"));
    return medium;
}

void TestMediumLostServer::commitAnswerLost_data()
{
    SorvTest::addSpoiledCommitRows("edit");
}

void TestMediumLostServer::commitAnswerLost()
{
    QFETCH(bool, edit);
    QFETCH(int, fault);
    QFETCH(bool, stored);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, information);

    emptyCatalogue();
    throughProxy();
    std::unique_ptr<Medium> medium = newMedium(QStringLiteral("Unanswered"));
    QSignalSpy errorSpy(medium.get(), &Medium::error);
    QSignalSpy informationSpy(medium.get(), &Medium::information);
    unsigned int storedId = 0;
    if (edit) {
        QVERIFY2(medium->store(true, true), qPrintable(signalTexts(errorSpy).join(QLatin1Char('\n'))));
        storedId = medium->id();
        medium->setTitle(QStringLiteral("Unanswered, edited"));
    }

    m_proxy->spoilNextCommit(SorvTest::CommitProxy::Fault(fault), HeldLongerThanReadTimeout);
    const int commitsBefore = m_proxy->commits();
    QCOMPARE(medium->store(true, true), stored);
    QCOMPARE(m_proxy->commits(), commitsBefore + 1);
    QCOMPARE(signalTexts(errorSpy), errors);
    QCOMPARE(signalTexts(informationSpy), information);
    if (stored) {
        // Known at once: the medium holds its row, as after any store.
        QCOMPARE(valuesOf(QStringLiteral("SELECT CONCAT(id, ' ', title) FROM %1.sorvanite_materials").arg(Database)),
                 QStringList { QStringLiteral("%1 %2").arg(medium->id()).arg(medium->title()) });
        QVERIFY(medium->user() != 0);
    } else if (!edit) {
        // Known at once too: nothing was stored, and the medium is new again.
        QCOMPARE(medium->id(), 0u);
        QCOMPARE(medium->user(), 0u);
        QCOMPARE(rowsIn(QStringLiteral("sorvanite_materials")), 0);
    } else {
        QCOMPARE(medium->id(), storedId);
        QCOMPARE(valuesOf(QStringLiteral("SELECT title FROM %1.sorvanite_materials").arg(Database)),
                 QStringList { QStringLiteral("Unanswered") });
    }

    // Saved again, with a change made meanwhile: one medium, as it stands.
    errorSpy.clear();
    informationSpy.clear();
    medium->setDescription(QStringLiteral("Saved again"));
    QVERIFY2(medium->store(true, true), qPrintable(signalTexts(errorSpy).join(QLatin1Char('\n'))));
    QCOMPARE(signalTexts(informationSpy), QStringList());
    for (const QString& table : StoredTables)
        QCOMPARE(rowsIn(table), 1);
    QCOMPARE(valuesOf(QStringLiteral("SELECT CONCAT(id, ' ', title, ' ', description) FROM %1.sorvanite_materials")
                        .arg(Database)),
             QStringList { QStringLiteral("%1 %2 Saved again").arg(medium->id()).arg(medium->title()) });
    if (edit)
        QCOMPARE(medium->id(), storedId);
}

void TestMediumLostServer::serverStoppedWithinCommit_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("committedRows");
    QTest::addColumn<QString>("earlier");

    // Stopped before it reads the COMMIT: the client waits for its answer
    // until the read timeout, and the server commits when it goes on.
    QTest::newRow("stalled, then committed") << int(SorvTest::CommitProxy::Pass) << 1
                                             << VStoreAttempt::earlierStoredText();
    // The connection is cut before the COMMIT got there: the server takes
    // the transaction back when it goes on.
    QTest::newRow("cut off, not committed") << int(SorvTest::CommitProxy::DropCommit) << 0
                                            << VStoreAttempt::earlierNotStoredText();
}

// While the server does not answer, nothing tells whether the save was
// stored: the next save finds it out first.
void TestMediumLostServer::serverStoppedWithinCommit()
{
    QFETCH(int, fault);
    QFETCH(int, committedRows);
    QFETCH(QString, earlier);

    emptyCatalogue();
    throughProxy();
    std::unique_ptr<Medium> medium = newMedium(QStringLiteral("Stalled"));
    QSignalSpy errorSpy(medium.get(), &Medium::error);
    QSignalSpy informationSpy(medium.get(), &Medium::information);

    std::unique_ptr<SorvTest::StoppedServer> stopped;
    std::mutex stopping;
    const qint64 pid = m_server.pid();
    m_proxy->spoilNextCommit(SorvTest::CommitProxy::Fault(fault), 0, [&]() {
        std::lock_guard<std::mutex> lock(stopping);
        stopped = std::make_unique<SorvTest::StoppedServer>(pid, 60000);
    });
    QVERIFY(!medium->store(true, true));
    QCOMPARE(signalTexts(errorSpy), QStringList { VStoreAttempt::commitUnknownText() });
    QCOMPARE(signalTexts(informationSpy), QStringList());
    QCOMPARE(medium->id(), 0u);
    QCOMPARE(medium->user(), 0u);

    // Still unanswered, a second save stores nothing and says so again.
    errorSpy.clear();
    QVERIFY(!medium->store(true, true));
    QCOMPARE(signalTexts(errorSpy), QStringList { VStoreAttempt::commitUnknownText() });

    {
        std::lock_guard<std::mutex> lock(stopping);
        QVERIFY(stopped);
        stopped->release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(QStringLiteral("sorvanite_materials")), committedRows, SorvTest::hangBound(20000));

    // The user saves again from the event loop, where the program tries
    // the server anew.
    QCoreApplication::processEvents();
    errorSpy.clear();
    medium->setDescription(QStringLiteral("Saved again"));
    QVERIFY2(medium->store(true, true), qPrintable(signalTexts(errorSpy).join(QLatin1Char('\n'))));
    QCOMPARE(signalTexts(errorSpy), QStringList());
    QCOMPARE(signalTexts(informationSpy), QStringList { earlier });
    for (const QString& table : StoredTables)
        QCOMPARE(rowsIn(table), 1);
    QCOMPARE(valuesOf(QStringLiteral("SELECT CONCAT(id, ' ', description) FROM %1.sorvanite_materials").arg(Database)),
             QStringList { QStringLiteral("%1 Saved again").arg(medium->id()) });
}

// The server dies as the COMMIT of a new medium comes, and hands the id of
// that insert out again after its restart: another user's new medium gets
// it. The next save must not take that medium for its own.
void TestMediumLostServer::serverKilledWithinCommit()
{
    emptyCatalogue();
    throughProxy();
    std::unique_ptr<Medium> medium = newMedium(QStringLiteral("Mine"));
    QSignalSpy errorSpy(medium.get(), &Medium::error);
    QSignalSpy informationSpy(medium.get(), &Medium::information);

    const QStringList next = valuesOf(QStringLiteral("SELECT AUTO_INCREMENT FROM information_schema.TABLES "
                                                     "WHERE TABLE_SCHEMA='%1' AND TABLE_NAME='sorvanite_materials'")
                                          .arg(Database));
    QCOMPARE(next.size(), 1);
    const qint64 pid = m_server.pid();
    m_proxy->spoilNextCommit(SorvTest::CommitProxy::DropCommit, 0, [pid]() { ::kill(pid_t(pid), SIGKILL); });
    QVERIFY(!medium->store(true, true));
    QCOMPARE(signalTexts(errorSpy), QStringList { VStoreAttempt::commitUnknownText() });
    QCOMPARE(medium->id(), 0u);
    m_server.kill();
    QString error;
    QVERIFY2(m_server.restart(&error), qPrintable(error));

    // Another user stores a new medium first, under the id the lost insert had.
    QVERIFY(admin({ QStringLiteral("USE %1").arg(Database),
                    QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                   "VALUES (2, 'Other', 'O', 'other', '')"),
                    QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, manufacturersId, genresId, "
                                   "title) VALUES (%1, 1, 1, 1, 'Theirs')")
                        .arg(next.first()),
                    QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPriceCurrenciesId) "
                                   "VALUES (%1, 2, 1)")
                        .arg(next.first()) }));

    QCoreApplication::processEvents();
    errorSpy.clear();
    QVERIFY2(medium->store(true, true), qPrintable(signalTexts(errorSpy).join(QLatin1Char('\n'))));
    QCOMPARE(signalTexts(errorSpy), QStringList());
    QCOMPARE(signalTexts(informationSpy), QStringList { VStoreAttempt::earlierNotStoredText() });
    QVERIFY(medium->id() != next.first().toUInt());
    QCOMPARE(valuesOf(QStringLiteral("SELECT CONCAT(m.id, ' ', m.title, ' ', o.usersId) FROM %1.sorvanite_materials m "
                                     "JOIN %1.sorvanite_userownmaterials o ON o.materialsId = m.id ORDER BY m.id")
                          .arg(Database)),
             (QStringList { QStringLiteral("%1 Theirs 2").arg(next.first()),
                            QStringLiteral("%1 Mine 1").arg(medium->id()) }));
    QVERIFY(admin({ QStringLiteral("USE %1").arg(Database), QStringLiteral("DELETE FROM sorvanite_userownmaterials"),
                    QStringLiteral("DELETE FROM sorvanite_users WHERE id=2") }));
}

QTEST_MAIN(TestMediumLostServer)
#include "tst_mediumlostserver.moc"
