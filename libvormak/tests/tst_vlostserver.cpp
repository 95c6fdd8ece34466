// A database server that stops answering, as after a lost network: the test
// starts a MariaDB server of its own and stops its process (SIGSTOP), so the
// shared test server is never touched.

#include "vquerythread.h"
#include "vsqldatabase.h"
#include "querythreads.h"

#include <privateserver.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/types.h>

using SorvTest::queryThreadConnections;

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

char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}

// Stops the server process until destroyed, and continues it at the latest
// after releaseMs, so that a client that waits for the server for good ends
// as a failed comparison rather than as a hung test.
class Stopped
{
public:
    explicit Stopped(qint64 pid)
        : m_pid(pid)
    {
        ::kill(pid_t(m_pid), SIGSTOP);
        m_release = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(releaseMs), [this] { return m_done; });
            ::kill(pid_t(m_pid), SIGCONT);
        });
    }
    ~Stopped()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_release.join();
    }
    // True once the process has come to a halt.
    bool halted() const
    {
        return QTest::qWaitFor([this] { return processState(m_pid) == 'T'; }, 5000);
    }

private:
    const qint64 m_pid;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_release;
};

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

    void statementEndsByReadTimeout();
    void destroyingThreadReturns();
    void defaultConnectionGivesUp_data();
    void defaultConnectionGivesUp();

private:
    // Waits until the sleep runs on the server, as seen from a connection of its own.
    bool sleepRuns();

    SorvTest::PrivateServer m_server;
    QString m_options;
};

void TestVLostServer::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
    m_options = QStringLiteral("UNIX_SOCKET=") + m_server.socket();
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, QString(),
                                             QStringLiteral("root"), QString(), m_options);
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
        Stopped stopped(m_server.pid());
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
        QVERIFY2(text.size() > int(qstrlen("Could not sleep.\n")) + 3, qPrintable(text));
    }

    // Once the server answers again, the thread works on a new connection.
    t->execQuery(&receiver, QStringLiteral("after"), QStringLiteral("SELECT 7"), QStringLiteral("Could not select."));
    QVERIFY(QTest::qWaitFor([&] { return outcome.finished == 2; }, 15000));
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

    Stopped stopped(m_server.pid());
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
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, QString(),
                                             QStringLiteral("root"), QString(), options);
    VSqlDatabase::setTimeoutCapForTesting(cap);
    const auto restore = qScopeGuard([this] {
        VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
        VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, QString(),
                                                 QStringLiteral("root"), QString(), m_options);
    });
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.open());
    // The timeouts are added when opening; the options stay as given, for the
    // settings and for the connections copied from them.
    QCOMPARE(db.connectOptions(), options);

    Stopped stopped(m_server.pid());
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

QTEST_GUILESS_MAIN(TestVLostServer)
#include "tst_vlostserver.moc"
