// A database server that stops answering, as after a lost network: the test
// starts a MariaDB server of its own and stops its process (SIGSTOP), so the
// shared test server is never touched.

#include "vquerythread.h"
#include "vsqldatabase.h"
#include "vconnectionscope.h"
#include "vtransactionscope.h"
#include "privateserver.h"
#include "querythreads.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>
#include <hangbound.h>

using SorvTest::PrivateServer;
using SorvTest::queryThreadConnections;
using Stopped = SorvTest::StoppedServer;

namespace {

const QString defaultName = QLatin1String(QSqlDatabase::defaultConnection);
const QString sleepStatement = QStringLiteral("SELECT SLEEP(30)");

// Every timeout of the connections is cut to this for the test.
constexpr int timeoutCap = 2;
// Well above what the timeouts allow (a read timeout may be tried again by the
// client library), far below the 30 s of the statement: a hang, not a speed.
constexpr qint64 boundMs = 10000;
// A client that ignores the stopped server is released after this, so that
// the test fails instead of hanging.
constexpr int releaseMs = 25000;

struct Outcome
{
    int finished = 0;
    bool success = true;
    QStringList errors;
    QVariant value;
};

std::unique_ptr<VQueryThread> startThread(QObject* receiver, Outcome* outcome)
{
    std::unique_ptr<VQueryThread> t(new VQueryThread);
    QObject::connect(t.get(), QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), receiver,
                     [receiver, outcome](QObject* r, const QVariant&, bool success) {
                         if (r != receiver)
                             return;
                         ++outcome->finished;
                         outcome->success = success;
                     });
    QObject::connect(t.get(), &VQueryThread::result, receiver,
                     [receiver, outcome](QObject* r, const QVariant&, int, const QSqlRecord& record) {
                         if (r == receiver)
                             outcome->value = record.value(0);
                     });
    QObject::connect(t.get(), &VQueryThread::error, receiver,
                     [outcome](const QString& text) { outcome->errors << text; });
    t->start();
    if (!t->waitForStart())
        return nullptr;
    const QSqlDatabase def = QSqlDatabase::database(defaultName, false);
    t->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
    return t;
}

}

class TestVLostServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void statementEndsByReadTimeout();
    void destroyingThreadReturns();
    void defaultConnectionGivesUp_data();
    void defaultConnectionGivesUp();
    void defaultConnectionComesBack_data();
    void defaultConnectionComesBack();
    void transactionKeepsItsSession();
    void sessionLostWithinAnOperation();
    void stalledServerIsWaitedForOnce();
    void searchAfterRestart_data();
    void searchAfterRestart();
    void writeAfterRestart_data();
    void writeAfterRestart();

private:
    // Waits until the sleep runs on the server, as seen from a connection of its own.
    bool sleepRuns();
    // Runs statements on a connection of the test's own, made anew each time.
    bool admin(const QStringList& statements, QVariant* firstValue = nullptr);

    PrivateServer m_server;
    QString m_options;
};

void TestVLostServer::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
    m_options = QStringLiteral("UNIX_SOCKET=") + m_server.socket();
    QVERIFY(admin({ QStringLiteral("CREATE DATABASE lost"), QStringLiteral("CREATE TABLE lost.items (id INT)") }));
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, QStringLiteral("lost"),
                                             QStringLiteral("root"), QString(), m_options);
}

void TestVLostServer::init()
{
    // Each test is an operation of its own, as a user's action is: what an
    // earlier one gave up on is tried again.
    QCoreApplication::processEvents();
}

bool TestVLostServer::admin(const QStringList& statements, QVariant* firstValue)
{
    const QString name = QStringLiteral("lostserver-admin");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(m_options);
        ok = db.open();
        for (const QString& statement : statements) {
            QSqlQuery q(db);
            if (!ok || !q.exec(statement)) {
                qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
                ok = false;
                break;
            }
            if (firstValue && q.next()) {
                *firstValue = q.value(0);
                firstValue = nullptr;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void TestVLostServer::cleanupTestCase()
{
    if (QSqlDatabase::contains(defaultName)) {
        QSqlDatabase::database(defaultName, false).close();
        QSqlDatabase::removeDatabase(defaultName);
    }
    VSqlDatabase::setTimeoutCapForTesting(0);
    m_server.stop();
}

bool TestVLostServer::sleepRuns()
{
    const QString name = QStringLiteral("lostserver-watch");
    bool running = false;
    {
        QSqlDatabase watch = QSqlDatabase::cloneDatabase(defaultName, name);
        if (VSqlDatabase::openConnection(watch)) {
            running = QTest::qWaitFor([&] {
                QSqlQuery q(watch);
                return q.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '%1'")
                                  .arg(sleepStatement))
                    && q.next() && q.value(0).toInt() == 1;
            }, 10000);
            watch.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return running;
}

void TestVLostServer::statementEndsByReadTimeout()
{
    QObject receiver;
    Outcome outcome;
    std::unique_ptr<VQueryThread> t = startThread(&receiver, &outcome);
    QVERIFY(t);
    t->execQuery(&receiver, QStringLiteral("sleep"), sleepStatement, QStringLiteral("Could not sleep."));
    QVERIFY(sleepRuns());

    {
        Stopped stopped(m_server.pid(), releaseMs);
        QVERIFY(stopped.halted());
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(QTest::qWaitFor([&] { return outcome.finished > 0; }, boundMs),
                 qPrintable(QStringLiteral("no end after %1 ms").arg(clock.elapsed())));
        QVERIFY(!outcome.success);
        // The failure text and the driver's own text.
        QCOMPARE(outcome.errors.size(), 1);
        const QString text = outcome.errors.first();
        QVERIFY2(text.startsWith(QLatin1String("Could not sleep.\n")), qPrintable(text));
        // What it means for the user before what the driver says.
        QVERIFY2(text.contains(VSqlDatabase::serverUnreachableText() + QLatin1Char('\n')), qPrintable(text));
        QVERIFY2(!text.endsWith(VSqlDatabase::serverUnreachableText() + QLatin1Char('\n')), qPrintable(text));
    }

    // Once the server answers again, the thread works on a new connection.
    t->execQuery(&receiver, QStringLiteral("after"), QStringLiteral("SELECT 7"), QStringLiteral("Could not select."));
    QVERIFY(QTest::qWaitFor([&] { return outcome.finished == 2; }, SorvTest::hangBound(15000)));
    QVERIFY2(outcome.success, qPrintable(outcome.errors.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.value.toInt(), 7);
}

void TestVLostServer::destroyingThreadReturns()
{
    QObject receiver;
    Outcome outcome;
    std::unique_ptr<VQueryThread> t = startThread(&receiver, &outcome);
    QVERIFY(t);
    t->execQuery(&receiver, QStringLiteral("sleep"), sleepStatement);
    t->execQuery(&receiver, QStringLiteral("queued"), QStringLiteral("SELECT 1"));
    QVERIFY(sleepRuns());

    Stopped stopped(m_server.pid(), releaseMs);
    QVERIFY(stopped.halted());
    QElapsedTimer clock;
    clock.start();
    // What an owner does: the abort cannot reach the server, the timeouts end it.
    t.reset();
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed < boundMs, qPrintable(QStringLiteral("the thread took %1 ms to end").arg(elapsed)));
    QVERIFY2(queryThreadConnections().isEmpty(), qPrintable(queryThreadConnections().join(QLatin1Char(' '))));
}

void TestVLostServer::defaultConnectionGivesUp_data()
{
    QTest::addColumn<QString>("userOptions");
    QTest::addColumn<int>("cap");

    QTest::newRow("the program's timeouts") << QString() << timeoutCap;
    // Were they replaced by the program's (10 s to connect, 600 s cut to 20 s
    // to read), the statement would outlast the bound.
    QTest::newRow("the user's own timeouts")
        << QStringLiteral("MYSQL_OPT_READ_TIMEOUT=1;MYSQL_OPT_CONNECT_TIMEOUT=1") << 20;
}

void TestVLostServer::defaultConnectionGivesUp()
{
    QFETCH(QString, userOptions);
    QFETCH(int, cap);

    const QString options = userOptions.isEmpty() ? m_options : m_options + QLatin1Char(';') + userOptions;
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, QStringLiteral("lost"),
                                             QStringLiteral("root"), QString(), options);
    VSqlDatabase::setTimeoutCapForTesting(cap);
    const auto restore = qScopeGuard([this] {
        VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
        VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, QStringLiteral("lost"),
                                                 QStringLiteral("root"), QString(), m_options);
    });
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.open());
    // The timeouts are added when opening; the options stay as given, for the
    // settings and for the connections copied from them.
    QCOMPARE(db.connectOptions(), options);

    Stopped stopped(m_server.pid(), releaseMs);
    QVERIFY(stopped.halted());
    QElapsedTimer clock;
    clock.start();
    {
        QSqlQuery query(db);
        QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
        QVERIFY(!query.lastError().text().isEmpty());
    }
    QVERIFY2(clock.elapsed() < boundMs, qPrintable(QStringLiteral("the statement took %1 ms").arg(clock.elapsed())));

    db.close();
    clock.restart();
    QVERIFY(!db.open());
    QVERIFY2(clock.elapsed() < boundMs, qPrintable(QStringLiteral("opening took %1 ms").arg(clock.elapsed())));
}

namespace {

qulonglong sessionId(const QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next())
        return q.value(0).toULongLong();
    *error = q.lastError().text();
    return 0;
}

}

void TestVLostServer::defaultConnectionComesBack_data()
{
    QTest::addColumn<bool>("restart");

    QTest::newRow("server restarted") << true;
    QTest::newRow("session killed") << false;
}

void TestVLostServer::defaultConnectionComesBack()
{
    QFETCH(bool, restart);

    QString error;
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    const qulonglong before = sessionId(db, &error);
    QVERIFY2(before, qPrintable(error));
    if (restart) {
        QVERIFY2(m_server.restart(&error), qPrintable(error));
    } else {
        QVERIFY(admin({ QStringLiteral("KILL CONNECTION %1").arg(before) }));
        QVERIFY(QTest::qWaitFor([&] {
            QVariant left;
            return admin({ QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1")
                               .arg(before) }, &left)
                && left.toInt() == 0;
        }, 5000));
    }

    // The first statement of the next operation (a turn of the event loop
    // of its own, as a user's next action is) already goes through, on a
    // session of its own.
    QCoreApplication::processEvents();
    const qulonglong after = sessionId(VSqlDatabase::database(), &error);
    QVERIFY2(after, qPrintable(error));
    QVERIFY(after != before || restart);
    QVERIFY(!VSqlDatabase::serverUnreachable());
}

void TestVLostServer::transactionKeepsItsSession()
{
    QVERIFY(admin({ QStringLiteral("DELETE FROM lost.items") }));
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    QString error;
    {
        VTransactionScope transaction(VSqlDatabase::database(), true);
        QVERIFY(transaction.active());
        QSqlQuery first(VSqlDatabase::database());
        QVERIFY2(first.exec(QStringLiteral("INSERT INTO items VALUES (1)")), qPrintable(first.lastError().text()));
        QVERIFY2(m_server.restart(&error), qPrintable(error));

        // Half a transaction is never finished on a new session.
        QSqlQuery second(VSqlDatabase::database());
        QVERIFY(!second.exec(QStringLiteral("INSERT INTO items VALUES (2)")));
        QVERIFY(VSqlDatabase::connectionLost(second.lastError()));
        QVERIFY(!transaction.commit());
    }
    QSqlQuery count(VSqlDatabase::database());
    QVERIFY2(count.exec(QStringLiteral("SELECT COUNT(*) FROM items")) && count.next(),
             qPrintable(count.lastError().text()));
    QCOMPARE(count.value(0).toInt(), 0);
}

// Within one turn of the event loop the socket is not asked again for every
// statement; a session lost meanwhile fails the statement that meets it, and
// the next one of the same operation goes to a new session.
void TestVLostServer::sessionLostWithinAnOperation()
{
    QString error;
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    const qulonglong before = sessionId(VSqlDatabase::database(), &error);
    QVERIFY2(before, qPrintable(error));
    QVERIFY(admin({ QStringLiteral("KILL CONNECTION %1").arg(before) }));
    // Waited for without the event loop: the operation goes on.
    QElapsedTimer clock;
    clock.start();
    QVariant left;
    while (admin({ QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(before) },
                 &left)
           && left.toInt() != 0 && clock.elapsed() < 5000) {
    }
    QCOMPARE(left.toInt(), 0);

    // The statement that meets the lost session may fail, as a lost one.
    QSqlQuery first(VSqlDatabase::database());
    if (!first.exec(QStringLiteral("SELECT 1")))
        QVERIFY2(VSqlDatabase::connectionLost(first.lastError()), qPrintable(first.lastError().text()));
    const qulonglong after = sessionId(VSqlDatabase::database(), &error);
    QVERIFY2(after, qPrintable(error));
    QVERIFY(after != before);
}

void TestVLostServer::stalledServerIsWaitedForOnce()
{
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    {
        Stopped stopped(m_server.pid(), releaseMs);
        QVERIFY(stopped.halted());
        {
            QSqlQuery query(VSqlDatabase::database());
            QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
        }
        QVERIFY(VSqlDatabase::serverUnreachable());
        // The next statement of the same operation tries one new session;
        // it waits to connect, and nothing waits again before the event
        // loop runs.
        {
            QSqlQuery query(VSqlDatabase::database());
            QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
        }
        QElapsedTimer clock;
        clock.start();
        {
            VConnectionScope connection;
            QVERIFY(!connection.isOpen());
            QSqlQuery query(VSqlDatabase::database());
            QVERIFY(!query.exec(QStringLiteral("SELECT 1")));
        }
        QVERIFY2(clock.elapsed() < timeoutCap * 1000 / 2,
                 qPrintable(QStringLiteral("waited again for %1 ms").arg(clock.elapsed())));
        QVERIFY(VSqlDatabase::serverUnreachable());
    }
    QCoreApplication::processEvents();

    // Once it answers again, the connection is the session's again.
    QString error;
    QVERIFY2(sessionId(VSqlDatabase::database(), &error), qPrintable(error));
    QVERIFY(VSqlDatabase::database().isOpen());
    QVERIFY(!VSqlDatabase::serverUnreachable());
}

void TestVLostServer::searchAfterRestart_data()
{
    QTest::addColumn<bool>("socketCheck");

    QTest::newRow("seen on the socket") << true;
    // Where the socket cannot be looked at, a read runs once more.
    QTest::newRow("read repeated") << false;
}

void TestVLostServer::searchAfterRestart()
{
    QFETCH(bool, socketCheck);
    VSqlDatabase::setSessionCheckForTesting(socketCheck);
    const auto restore = qScopeGuard([] { VSqlDatabase::setSessionCheckForTesting(true); });

    QObject receiver;
    Outcome outcome;
    std::unique_ptr<VQueryThread> t = startThread(&receiver, &outcome);
    QVERIFY(t);
    t->execQuery(&receiver, QStringLiteral("before"), QStringLiteral("SELECT 1"), QStringLiteral("Could not select."));
    QVERIFY(QTest::qWaitFor([&] { return outcome.finished == 1; }, boundMs));
    QVERIFY(outcome.success);

    QString error;
    QVERIFY2(m_server.restart(&error), qPrintable(error));
    t->execQuery(&receiver, QStringLiteral("after"), QStringLiteral("SELECT 7"), QStringLiteral("Could not select."));
    QVERIFY(QTest::qWaitFor([&] { return outcome.finished == 2; }, boundMs));
    QVERIFY2(outcome.success, qPrintable(outcome.errors.join(QLatin1Char('\n'))));
    QCOMPARE(outcome.value.toInt(), 7);
    QCOMPARE(outcome.errors, QStringList());
}

void TestVLostServer::writeAfterRestart_data()
{
    QTest::addColumn<bool>("socketCheck");

    // The thread looks at its connection before a statement: a session the
    // server ended while the thread waited is replaced first, so the write
    // is carried out, once.
    QTest::newRow("session looked at first") << true;
    // Without that look the write itself meets the lost session: it fails
    // and is never repeated, so nothing is written twice.
    QTest::newRow("session met by the write") << false;
}

void TestVLostServer::writeAfterRestart()
{
    QFETCH(bool, socketCheck);
    VSqlDatabase::setSessionCheckForTesting(socketCheck);
    const auto restore = qScopeGuard([] { VSqlDatabase::setSessionCheckForTesting(true); });
    QVERIFY(admin({ QStringLiteral("DELETE FROM lost.items") }));

    QObject receiver;
    Outcome outcome;
    std::unique_ptr<VQueryThread> t = startThread(&receiver, &outcome);
    QVERIFY(t);
    t->execQuery(&receiver, QStringLiteral("before"), QStringLiteral("SELECT 1"), QStringLiteral("Could not select."));
    QVERIFY(QTest::qWaitFor([&] { return outcome.finished == 1; }, boundMs));

    QString error;
    QVERIFY2(m_server.restart(&error), qPrintable(error));
    t->execQuery(&receiver, QStringLiteral("write"), QStringLiteral("INSERT INTO items VALUES (1)"),
                 QStringLiteral("Could not write."));
    QVERIFY(QTest::qWaitFor([&] { return outcome.finished == 2; }, boundMs));
    if (socketCheck) {
        QVERIFY2(outcome.success, qPrintable(outcome.errors.join(QLatin1Char('\n'))));
        QCOMPARE(outcome.errors, QStringList());
    } else {
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errors.size(), 1);
        QVERIFY2(outcome.errors.first().startsWith(QStringLiteral("Could not write.\n")
                                                   + VSqlDatabase::serverUnreachableText() + QLatin1Char('\n')),
                 qPrintable(outcome.errors.first()));
    }

    t->execQuery(&receiver, QStringLiteral("count"), QStringLiteral("SELECT COUNT(*) FROM items"));
    QVERIFY(QTest::qWaitFor([&] { return outcome.finished == 3; }, boundMs));
    QVERIFY(outcome.success);
    QCOMPARE(outcome.value.toInt(), socketCheck ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestVLostServer)
#include "tst_vlostserver.moc"
