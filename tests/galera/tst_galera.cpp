// The catalogue on a three-node MariaDB Galera cluster behind HAProxy, which
// scripts/galera-test.sh starts and names in the environment
// (SORVANITE_GALERA_NODE1..3 and SORVANITE_GALERA_PROXY as host:port,
// SORVANITE_GALERA_PROXY_SOCKET, SORVANITE_GALERA_PROXY_ADMIN,
// SORVANITE_GALERA_DIR): the schema applied by the program's schema step
// through the proxy while all three nodes run; this program storing through
// the proxy (media, loans, a store whose COMMIT answer is lost as node 1 is
// killed while node 2, which takes over, is behind); two users' programs on
// nodes 2 and 3 (child processes of this test, see galeraworker.h) storing
// and editing media at the same time; node 3 stopped and started again while
// node 2 carries on; and, through the proxy, a node joining anew while node 1
// gives it its state, a joining node whose donor dies, a partition that cuts
// node 1 off, node 1 killed and back (the programs stay on one node), and two
// programs on two nodes as a reload of the proxy leaves them; a node held
// by a backup's LOCK TABLES, which holds the whole cluster. Without a
// cluster every case is skipped.

#include "galeraworker.h"

#include "fullschema.h"
#include "testpaths.h"

#include "editor/loanitem.h"
#include "part/dbinit.h"
#include "model/medium.h"

#include <commitproxy.h>
#include <hangbound.h>
#include <settingssandbox.h>
#include <storerefusals.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <signal.h>

namespace {

const QString Database = QStringLiteral("sorvanite_cluster");

struct Node
{
    QString host;
    int port = 0;
};

// One user's program on one node.
class Worker
{
public:
    QString login;
    int node = 0;
    QProcess process;

    bool start(const Node& at, const QString& password)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setReadChannel(QProcess::StandardOutput);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      { QStringLiteral("--worker"), at.host, QString::number(at.port), login, password, Database });
        const QJsonObject ready = next(60000);
        if (!ready.value(QStringLiteral("ready")).toBool()) {
            qWarning() << "worker" << login << "did not start:" << ready;
            return false;
        }
        return true;
    }

    void send(const QJsonObject& command)
    {
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }

    // The next line the worker writes, empty on timeout or exit.
    QJsonObject next(int timeoutMs = 120000)
    {
        if (!QTest::qWaitFor([this]() { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                             timeoutMs))
            return QJsonObject();
        if (!process.canReadLine())
            return QJsonObject();
        return QJsonDocument::fromJson(process.readLine()).object();
    }

    QJsonObject request(const QJsonObject& command, int timeoutMs = 120000)
    {
        send(command);
        return next(timeoutMs);
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("quit") } });
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
};

QStringList strings(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& v : array.toArray())
        out << v.toString();
    return out;
}

Node parseAddress(const QString& address)
{
    return Node { address.section(QLatin1Char(':'), 0, 0), address.section(QLatin1Char(':'), 1).toInt() };
}

// What the proxy's health checks make of node n: "UP", "DOWN", ...; empty
// when its runtime API does not answer. Blocking, for any thread.
QString proxyState(const Node& admin, int n)
{
    QTcpSocket socket;
    socket.connectToHost(admin.host, quint16(admin.port));
    if (!socket.waitForConnected(3000))
        return QString();
    socket.write("show stat\n");
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    answer += socket.readAll();
    for (const QByteArray& line : answer.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() > 17 && fields.at(0) == "catalogue" && fields.at(1) == "node" + QByteArray::number(n))
            return QString::fromLatin1(fields.at(17));
    }
    return QString();
}

// Sends one command to the proxy's runtime API; its answer, or a null string
// when it does not answer. Blocking, for any thread.
QString proxyCommand(const Node& admin, const QByteArray& command)
{
    QTcpSocket socket;
    socket.connectToHost(admin.host, quint16(admin.port));
    if (!socket.waitForConnected(3000))
        return QString();
    socket.write(command + '\n');
    socket.waitForBytesWritten(3000);
    QByteArray answer;
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    answer += socket.readAll();
    return QString::fromLatin1(answer);
}

// The next connections through the proxy go to node 1 again, as after the
// proxy started, or after whoever runs it moved them back: its table of
// the node that took the connections is emptied.
bool proxyToNodeOne(const Node& admin)
{
    return !proxyCommand(admin, "clear table catalogue").isNull();
}

bool waitProxyState(const Node& admin, int n, const QString& state, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (proxyState(admin, n) == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A node held behind the cluster as a backup's read lock holds it: under
// FLUSH TABLES WITH READ LOCK (or the given lock, such as LOCK TABLES ...
// READ) it applies nothing the other nodes commit.
// With releaseWhenSettling the lock goes as soon as a session reads a
// store's mark there (or begins the transaction it reads it in), that is
// while the settling read waits; otherwise when release() is called.
class HeldNode
{
public:
    ~HeldNode() { release(); }

    bool start(const Node& at, bool releaseWhenSettling,
               const QString& lock = QStringLiteral("FLUSH TABLES WITH READ LOCK"))
    {
        m_thread = std::thread([this, at, releaseWhenSettling, lock] { hold(at, releaseWhenSettling, lock); });
        return QTest::qWaitFor([this] { return m_locked || m_failed; }, 60000) && m_locked;
    }
    bool sawSettling() const { return m_sawSettling; }
    void release()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void hold(const Node& at, bool releaseWhenSettling, const QString& lock)
    {
        const QString name = QStringLiteral("galera-held");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setHostName(at.host);
            db.setPort(at.port);
            db.setUserName(QStringLiteral("root"));
            db.setPassword(QStringLiteral("test"));
            QSqlQuery query(db);
            if (!db.open() || !query.exec(lock)) {
                qWarning("cannot hold the node: %s %s", qPrintable(db.lastError().text()),
                         qPrintable(query.lastError().text()));
                m_failed = true;
            } else {
                m_locked = true;
                while (!m_stop) {
                    if (releaseWhenSettling
                        && query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                     " WHERE ID <> CONNECTION_ID() AND (INFO LIKE 'BEGIN%'"
                                                     " OR INFO LIKE 'START TRANSACTION%' OR INFO LIKE '%dbstoremarks%')"))
                        && query.next() && query.value(0).toInt() > 0) {
                        m_sawSettling = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                query.exec(QStringLiteral("UNLOCK TABLES"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_locked { false };
    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_sawSettling { false };
};

// A new medium as the program adds one, with the default currency.
void fillBook(Medium& medium, unsigned type, unsigned manufacturer, unsigned genre, const QString& title)
{
    medium.setType(type, false);
    medium.setManufacturer(manufacturer, false);
    medium.setGenre(genre, false);
    medium.setTitle(title);
}

}

class TestGalera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fixedRowsOnEveryNode();
    void olderCatalogueRepairInterrupted();
    void everyTableHasAPrimaryKey();
    void sameProductAddedOnTwoNodes();
    void sameMediumSavedOnTwoNodes();
    void otherFieldsEditedOnTwoNodes();
    void sameMinTypeNameOnTwoNodes();
    void minTypeNameArrivesBeforeTheWrite();
    void sharedKeywordOnTwoNodes();
    void nodeThreeRestartsWhileNodeTwoStores();
    void commitAnswerLostAsNodeOneDies_data();
    void commitAnswerLostAsNodeOneDies();
    void nodeJoinsWhileUsersStore();
    void joiningNodeLosesItsDonor();
    void partitionCutsOffTheProxysNode();
    void failbackKeepsProgramsOnOneNode();
    void programsOnTwoNodesThroughTheProxy_data();
    void programsOnTwoNodesThroughTheProxy();
    void everyRowOnEveryNode();
    void setUpOnTwoNodesAtOnce_data();
    void setUpOnTwoNodesAtOnce();
    void cutOffNodeIsToldInWords_data();
    void cutOffNodeIsToldInWords();
    void backupNodeHoldsTheClusterIsToldInWords();
    void cleanupTestCase();

private:
    QString connectionName(int n) const { return QStringLiteral("galera-node%1").arg(n); }
    QSqlDatabase node(int n);
    void reopen(int n);
    QVariant scalar(int n, const QString& sql);
    bool exec(int n, const QString& sql);
    // A trigger on node 1 that holds each insert into table, while the
    // inserting session's @sorv_hold_until is set, until the cluster has
    // committed that far.
    bool createHoldTrigger(const QString& name, const QString& table);
    // Until one statement on node n waits in a trigger's loop; false after a minute.
    bool waitingInHoldTrigger(int n);
    QStringList column(int n, const QString& sql);
    bool waitForSync(int timeoutMs = 120000);
    bool runScript(const QString& command, int n);
    QJsonObject addCommand(const QString& title, const QStringList& keywords) const;
    void addFigure(const QString& text) { m_figures << text; }

    bool killNode(int n);
    // Node n and every process it started (a state transfer's script,
    // mariabackup, socat), as when its machine goes down.
    bool killNodeAndItsChildren(int n);
    // A database set up by one program on node 1; at version 16 with MIN
    // types whose names the server compares as equal, when older.
    bool prepareRace(const QString& database, bool older);
    // One program's set-up of the core on node n, as a process of its own,
    // from the moment `at` on.
    void startSetUp(QProcess& program, int n, const QString& database, qint64 at);
    // The program's default connection through the commit relay to the proxy.
    void routeThroughProxy();

    Node m_nodes[4];
    Node m_proxy;
    Node m_proxyAdmin;
    QString m_proxySocket;
    std::unique_ptr<SorvTest::CommitProxy> m_relay;
    unsigned m_rootUser = 0;
    unsigned m_aliceUser = 0;
    QString m_clusterDir;
    QString m_script;
    bool m_cluster = false;
    unsigned m_type = 0;
    unsigned m_manufacturer = 0;
    unsigned m_genre = 0;
    Worker m_alice; // node 2
    Worker m_bob;   // node 3
    QList<int> m_stored; // ids the workers reported as stored
    int m_storesFailed = 0;
    int m_storesLost = 0;
    int m_conflictsReported = 0;
    QStringList m_figures;
    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
};

QSqlDatabase TestGalera::node(int n)
{
    const QString name = connectionName(n);
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(m_nodes[n].host);
        db.setPort(m_nodes[n].port);
        db.setUserName(QStringLiteral("root"));
        db.setPassword(QStringLiteral("test"));
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen() && db.open()) {
        QSqlQuery query(db);
        // Checks read what the whole cluster has committed before them.
        query.exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
        query.exec(QStringLiteral("USE `%1`").arg(Database));
    }
    return db;
}

void TestGalera::reopen(int n)
{
    QSqlDatabase::database(connectionName(n), false).close();
    node(n);
}

QVariant TestGalera::scalar(int n, const QString& sql)
{
    QSqlQuery query(node(n));
    if (query.exec(sql) && query.next())
        return query.value(0);
    qWarning("node %d: %s: %s", n, qPrintable(sql), qPrintable(query.lastError().text()));
    return QVariant();
}

bool TestGalera::exec(int n, const QString& sql)
{
    QSqlQuery query(node(n));
    if (query.exec(sql))
        return true;
    qWarning("node %d: %s: %s", n, qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
}

bool TestGalera::createHoldTrigger(const QString& name, const QString& table)
{
    return exec(1, QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW BEGIN"
                                  " IF @sorv_hold_until IS NOT NULL THEN"
                                  "  WHILE (SELECT CAST(VARIABLE_VALUE AS UNSIGNED) FROM information_schema.GLOBAL_STATUS"
                                  "         WHERE VARIABLE_NAME = 'WSREP_LAST_COMMITTED') < @sorv_hold_until DO"
                                  "   DO SLEEP(0.02);"
                                  "  END WHILE;"
                                  " END IF;"
                                  " END")
                       .arg(name, table));
}

bool TestGalera::waitingInHoldTrigger(int n)
{
    return QTest::qWaitFor(
        [this, n]() {
            // Inside the trigger the session shows the trigger's definer.
            return scalar(n, QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                            " WHERE INFO LIKE 'DO SLEEP(0.02)%'"))
                       .toInt()
                == 1;
        },
        60000);
}

QStringList TestGalera::column(int n, const QString& sql)
{
    QStringList out;
    QSqlQuery query(node(n));
    if (!query.exec(sql))
        qWarning("node %d: %s: %s", n, qPrintable(sql), qPrintable(query.lastError().text()));
    while (query.next())
        out << query.value(0).toString();
    return out;
}

// Until every node has applied the same transactions (the programs do not
// wait for that themselves).
bool TestGalera::waitForSync(int timeoutMs)
{
    return QTest::qWaitFor(
        [this]() {
            QStringList seen;
            for (int n = 1; n <= 3; ++n) {
                QSqlQuery query(node(n));
                if (!query.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'wsrep_last_committed'")) || !query.next())
                    return false;
                seen << query.value(1).toString();
            }
            return seen.at(0) == seen.at(1) && seen.at(1) == seen.at(2);
        },
        timeoutMs);
}

bool TestGalera::runScript(const QString& command, int n)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"), { m_script, command, m_clusterDir, QString::number(n) });
    // Waiting with the event loop running keeps reading the workers' lines.
    if (!QTest::qWaitFor([&script]() { return script.state() == QProcess::NotRunning; }, 600000))
        return false;
    return script.state() == QProcess::NotRunning && script.exitStatus() == QProcess::NormalExit
        && script.exitCode() == 0;
}

QJsonObject TestGalera::addCommand(const QString& title, const QStringList& keywords) const
{
    return QJsonObject { { QStringLiteral("cmd"), QStringLiteral("add") },
                         { QStringLiteral("title"), title },
                         { QStringLiteral("type"), int(m_type) },
                         { QStringLiteral("manufacturer"), int(m_manufacturer) },
                         { QStringLiteral("genre"), int(m_genre) },
                         { QStringLiteral("keywords"), QJsonArray::fromStringList(keywords) } };
}

void TestGalera::initTestCase()
{
    for (int n = 1; n <= 3; ++n) {
        const QString address = qEnvironmentVariable(qPrintable(QStringLiteral("SORVANITE_GALERA_NODE%1").arg(n)));
        if (address.isEmpty())
            QSKIP("No Galera cluster; scripts/galera-test.sh starts one and runs this test");
        m_nodes[n] = parseAddress(address);
    }
    m_proxy = parseAddress(qEnvironmentVariable("SORVANITE_GALERA_PROXY"));
    m_proxyAdmin = parseAddress(qEnvironmentVariable("SORVANITE_GALERA_PROXY_ADMIN"));
    m_proxySocket = qEnvironmentVariable("SORVANITE_GALERA_PROXY_SOCKET");
    QVERIFY2(m_proxy.port && m_proxyAdmin.port && !m_proxySocket.isEmpty(),
             "SORVANITE_GALERA_PROXY, _PROXY_SOCKET and _PROXY_ADMIN name the proxy");
    m_clusterDir = qEnvironmentVariable("SORVANITE_GALERA_DIR");
    m_script = qEnvironmentVariable("SORVANITE_GALERA_SCRIPT", SorvTest::sourcePath("/scripts/galera-cluster.sh"));
    QVERIFY2(!m_clusterDir.isEmpty(), "SORVANITE_GALERA_DIR names the cluster's folder");
    m_settings = std::make_unique<SorvTest::SettingsSandbox>();

    {
        QSqlDatabase first = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("galera-setup"));
        first.setHostName(m_nodes[1].host);
        first.setPort(m_nodes[1].port);
        first.setUserName(QStringLiteral("root"));
        first.setPassword(QStringLiteral("test"));
        QVERIFY2(first.open(), qPrintable(first.lastError().text()));
        QSqlQuery query(first);
        QVERIFY2(query.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
                                .arg(Database)),
                 qPrintable(query.lastError().text()));
        first.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("galera-setup"));
    m_cluster = true;

    // The schema goes in through the proxy while every node runs, as the
    // set-up wizard applies it: the core and the three media plug-ins' parts.
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(proxyState(m_proxyAdmin, n), QStringLiteral("UP"));
    {
        QSqlDatabase def = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
        def.setHostName(m_proxy.host);
        def.setPort(m_proxy.port);
        def.setUserName(QStringLiteral("root"));
        def.setPassword(QStringLiteral("test"));
        def.setDatabaseName(Database);
    }
    QString error;
    QVERIFY2(SorvTest::applyFullSchema(error), qPrintable(error));
    QSqlDatabase::database().close();

    // Two users with logins of their own, and the catalogue entries their
    // media use.
    for (const char* login : { "alice", "bob" }) {
        QVERIFY(exec(1, QStringLiteral("CREATE USER '%1'@'127.0.0.1' IDENTIFIED BY '%1-pw'").arg(QLatin1String(login))));
        QVERIFY(exec(1, QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'127.0.0.1'")
                            .arg(Database, QLatin1String(login))));
    }
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_users (name, givenName, userName, email) VALUES"
                                   " ('Alice', 'A', 'alice', ''), ('Bob', 'B', 'bob', ''), ('Root', 'R', 'root', '')")));
    m_rootUser = scalar(1, QStringLiteral("SELECT id FROM sorvanite_users WHERE userName = 'root'")).toUInt();
    m_aliceUser = scalar(1, QStringLiteral("SELECT id FROM sorvanite_users WHERE userName = 'alice'")).toUInt();
    QVERIFY(m_rootUser && m_aliceUser);
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_manufacturers (name) VALUES ('Galera Press')")));
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_genres (name) VALUES ('Replication')")));
    m_type = scalar(1, QStringLiteral("SELECT id FROM sorvanite_materialtypes WHERE name = 'book'")).toUInt();
    m_manufacturer = scalar(1, QStringLiteral("SELECT id FROM sorvanite_manufacturers WHERE name = 'Galera Press'")).toUInt();
    m_genre = scalar(1, QStringLiteral("SELECT id FROM sorvanite_genres WHERE name = 'Replication'")).toUInt();
    QVERIFY(m_type && m_manufacturer && m_genre);
    QVERIFY(waitForSync());

    m_alice.login = QStringLiteral("alice");
    m_alice.node = 2;
    m_bob.login = QStringLiteral("bob");
    m_bob.node = 3;
    QVERIFY(m_alice.start(m_nodes[2], QStringLiteral("alice-pw")));
    QVERIFY(m_bob.start(m_nodes[3], QStringLiteral("bob-pw")));

    m_relay = std::make_unique<SorvTest::CommitProxy>(m_proxySocket);
    QString relayError;
    QVERIFY2(m_relay->start(&relayError), qPrintable(relayError));
    routeThroughProxy();
}

void TestGalera::routeThroughProxy()
{
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, Database, QStringLiteral("root"),
                                             QStringLiteral("test"), m_relay->connectOptions());
}

bool TestGalera::killNode(int n)
{
    QFile file(m_clusterDir + QStringLiteral("/node%1/mysqld.pid").arg(n));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

bool TestGalera::killNodeAndItsChildren(int n)
{
    QFile file(m_clusterDir + QStringLiteral("/node%1/mysqld.pid").arg(n));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const pid_t top = pid_t(file.readAll().trimmed().toLongLong());
    if (top <= 0)
        return false;
    // Stopped first, so that none of them starts another or goes on sending.
    QList<pid_t> tree { top };
    ::kill(top, SIGSTOP);
    for (int i = 0; i < tree.size(); ++i) {
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toLongLong(&number));
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!number || tree.contains(pid) || !stat.open(QIODevice::ReadOnly))
                continue;
            // pid (name) state ppid ...: the name may hold spaces and parentheses.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && pid_t(rest.at(1).toLongLong()) == tree.at(i)) {
                ::kill(pid, SIGSTOP);
                tree << pid;
            }
        }
    }
    bool killed = true;
    for (pid_t pid : qAsConst(tree))
        killed = ::kill(pid, SIGKILL) == 0 && killed;
    return killed;
}

// The rows the program refers to by id hold those ids on every node, though
// each node hands out every third number; a new book with the default
// currency and loans in the states "Loaned" and "Returned" are stored by
// the program through the proxy and read back under those names.
void TestGalera::fixedRowsOnEveryNode()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(id, ' ', name) FROM sorvanite_currencies ORDER BY id")),
                 QStringList({ QStringLiteral("1 Euro") }));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(id, ' ', name) FROM sorvanite_loanstati ORDER BY id")),
                 QStringList({ QStringLiteral("1 Loan Requested"), QStringLiteral("2 Loan Denied"), QStringLiteral("3 Loaned"),
                               QStringLiteral("4 Return Requested"), QStringLiteral("5 Returned"),
                               QStringLiteral("6 Request Canceled") }));
    }
    addFigure(QStringLiteral("auto_increment_increment on the nodes: %1; currency and loan states at ids 1 to 6 on all three")
                  .arg(scalar(1, QStringLiteral("SELECT @@auto_increment_increment")).toInt()));

    // A book of its own for each loan: one loan per medium, owner and recipient.
    for (unsigned state : { unsigned(LoanItem::Loaned), unsigned(LoanItem::Returned) }) {
        Medium book;
        QSignalSpy errors(&book, &VObject::error);
        fillBook(book, m_type, m_manufacturer, m_genre, QStringLiteral("Book through the proxy, loan %1").arg(state));
        QVERIFY2(book.store(true, true), qPrintable(errors.value(0).value(0).toString()));
        QVERIFY(book.id() != 0);
        m_stored << int(book.id());

        LoanItem loan;
        QSignalSpy loanErrors(&loan, &LoanItem::error);
        loan.setMaterial(book.id());
        loan.setOwner(m_rootUser, true);
        loan.setLoggedInUser(m_rootUser);
        QVERIFY(loan.setRecipient(m_aliceUser, true));
        QVERIFY(loan.setStatus(state, true));
        QVERIFY2(loan.store(), qPrintable(loanErrors.value(0).value(0).toString()));
    }
    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(column(n, QStringLiteral("SELECT s.name FROM sorvanite_loanedmaterials l JOIN sorvanite_loanstati s"
                                          " ON s.id = l.status JOIN sorvanite_materials m ON m.id = l.materialsId"
                                          " WHERE m.title LIKE 'Book through the proxy, loan %' ORDER BY l.id")),
                 QStringList({ QStringLiteral("Loaned"), QStringLiteral("Returned") }));
    }
}

// An older catalogue set up on the cluster, its loan states at 2, 5, 8, ...
// and its currency at 2, with loans and priced media on them, repaired by
// the program's schema step through the proxy. Another user's save holding
// a book or a loan, and a connection cut amid the moves, leave each table
// with the rows that refer to it as it was, on every node, never a state
// moved and its loans not; the next start repairs the rest.
void TestGalera::olderCatalogueRepairInterrupted()
{
    if (!m_cluster)
        QSKIP("no cluster");
    const QString older = QStringLiteral("sorvanite_older");
    const auto dropOlder = qScopeGuard([&] {
        QSqlDatabase::database().close();
        routeThroughProxy();
        exec(1, QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(older));
    });
    QVERIFY(exec(1, QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci").arg(older)));
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, older, QStringLiteral("root"),
                                             QStringLiteral("test"), m_relay->connectOptions());
    QString error;
    QVERIFY2(SorvTest::applyCoreSchema(error), qPrintable(error));
    QSqlDatabase::database().close();

    // As an earlier program left it on a node handing out every third id.
    for (const QString& statement :
         { QStringLiteral("SET SESSION FOREIGN_KEY_CHECKS = 0"),
           QStringLiteral("UPDATE `%1`.sorvanite_loanstati SET id = id * 3 - 1 ORDER BY id DESC"),
           QStringLiteral("UPDATE `%1`.sorvanite_currencies SET id = 2 WHERE id = 1"),
           QStringLiteral("SET SESSION FOREIGN_KEY_CHECKS = 1"),
           QStringLiteral("INSERT INTO `%1`.sorvanite_users (id, name, userName) VALUES (1, 'Ann', 'ann'), (4, 'Ben', 'ben')"),
           QStringLiteral("INSERT INTO `%1`.sorvanite_materials (id, title, listPrice, listPriceCurrenciesId) VALUES "
                          "(1, 'Lent book', 12.5, 2), (4, 'Returned book', 7, 2)"),
           QStringLiteral("INSERT INTO `%1`.sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                          "boughtPriceCurrenciesId) VALUES (1, 1, 10, 2), (4, 1, 5, 2)"),
           QStringLiteral("INSERT INTO `%1`.sorvanite_loanedmaterials (materialsId, ownerId, recipientId, status) VALUES "
                          "(1, 1, 4, 8), (4, 1, 4, 14)") })
        QVERIFY(exec(1, statement.contains(QLatin1String("%1")) ? statement.arg(older) : statement));
    QVERIFY(waitForSync());

    // What each node holds: a table's rows, the media with the ids they
    // refer to, and how many rows refer to an id that no row holds.
    auto held = [&](int n, const QString& table) {
        return column(n, QStringLiteral("SELECT CONCAT_WS(' ', id, name) FROM `%1`.`%2` ORDER BY id").arg(older, table));
    };
    auto media = [&](int n) {
        return column(n, QStringLiteral("SELECT CONCAT_WS(' ', m.title, m.listPriceCurrenciesId, o.boughtPriceCurrenciesId, "
                                        "l.status) FROM `%1`.sorvanite_materials m JOIN `%1`.sorvanite_userownmaterials o "
                                        "ON o.materialsId = m.id JOIN `%1`.sorvanite_loanedmaterials l ON l.materialsId = "
                                        "m.id ORDER BY m.id")
                                .arg(older));
    };
    auto dangling = [&](int n) {
        return scalar(n, QStringLiteral("SELECT (SELECT COUNT(*) FROM `%1`.sorvanite_loanedmaterials l LEFT JOIN "
                                        "`%1`.sorvanite_loanstati s ON s.id = l.status WHERE s.id IS NULL) + (SELECT "
                                        "COUNT(*) FROM `%1`.sorvanite_materials m LEFT JOIN `%1`.sorvanite_currencies c ON "
                                        "c.id = m.listPriceCurrenciesId WHERE m.listPriceCurrenciesId IS NOT NULL AND c.id "
                                        "IS NULL) + (SELECT COUNT(*) FROM `%1`.sorvanite_userownmaterials o LEFT JOIN "
                                        "`%1`.sorvanite_currencies c ON c.id = o.boughtPriceCurrenciesId WHERE c.id IS NULL)")
                                .arg(older))
            .toInt();
    };
    const QStringList clusterStates{ "2 Loan Requested", "5 Loan Denied", "8 Loaned", "11 Return Requested", "14 Returned",
                                     "17 Request Canceled" };
    // Every node holds the loan states as the cluster made them, the
    // currency (where given) and the media as `rows`, and no row refers to
    // an id that no row holds.
    auto statesAsMade = [&](const QString& currency, const QStringList& rows) {
        for (int n = 1; n <= 3; ++n) {
            if (!currency.isEmpty())
                QCOMPARE(held(n, QStringLiteral("sorvanite_currencies")), QStringList{ currency });
            QCOMPARE(held(n, QStringLiteral("sorvanite_loanstati")), clusterStates);
            QCOMPARE(media(n), rows);
            QCOMPARE(dangling(n), 0);
        }
    };
    statesAsMade(QStringLiteral("2 Euro"), { "Lent book 2 2 8", "Returned book 2 2 14" });
    if (QTest::currentTestFailed())
        return;
    const QString program = QStringLiteral("The repair changed nothing and will be tried again at the next start.");

    // Another user's program on node 1, where the proxy sends everyone,
    // keeps a save open on a row the repair must move.
    auto repairWhileHeld = [&](const QString& hold, const QString& table, qint64& took) {
        const QString name = QStringLiteral("galera-other-user");
        bool failed = false;
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            other.setHostName(m_nodes[1].host);
            other.setPort(m_nodes[1].port);
            other.setUserName(QStringLiteral("root"));
            other.setPassword(QStringLiteral("test"));
            other.setDatabaseName(older);
            QSqlQuery save(other);
            failed = !other.open() || !save.exec(QStringLiteral("START TRANSACTION")) || !save.exec(hold);
            QElapsedTimer timer;
            timer.start();
            QString why;
            failed = failed || SorvTest::applyCoreSchema(why);
            took = timer.elapsed();
            QSqlDatabase::database().close();
            const QString expected = QStringLiteral("Could not repair the rows of %1: another user's work held what it "
                                                    "needs for longer than %2 seconds. ")
                                         .arg(table)
                                         .arg(VSqlInit::othersLockWait)
                + program;
            if (why != expected) {
                qWarning("%s", qPrintable(why));
                failed = true;
            }
            save.exec(QStringLiteral("ROLLBACK"));
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
        return !failed;
    };

    // A book held: the currency and the media on it stay as they were.
    qint64 bookHeld = 0;
    QVERIFY(repairWhileHeld(QStringLiteral("UPDATE sorvanite_materials SET title = 'Lent book' WHERE id = 1"),
                            QStringLiteral("sorvanite_currencies"), bookHeld));
    QVERIFY(waitForSync());
    statesAsMade(QStringLiteral("2 Euro"), { "Lent book 2 2 8", "Returned book 2 2 14" });
    if (QTest::currentTestFailed())
        return;

    // A loan held: the currency is repaired with its media, as one; the
    // loan states stay as they were with their loans.
    qint64 loanHeld = 0;
    QVERIFY(repairWhileHeld(QStringLiteral("UPDATE sorvanite_loanedmaterials SET status = 8 WHERE materialsId = 1"),
                            QStringLiteral("sorvanite_loanstati"), loanHeld));
    QVERIFY(waitForSync());
    statesAsMade(QStringLiteral("1 Euro"), { "Lent book 1 1 8", "Returned book 1 1 14" });
    if (QTest::currentTestFailed())
        return;

    // The connection cut amid the moves of the loan states.
    m_relay->cutAtStatement("UPDATE `sorvanite_loanedmaterials`");
    QVERIFY(!SorvTest::applyCoreSchema(error));
    QSqlDatabase::database().close();
    QCOMPARE(error, QStringLiteral("Could not repair the rows of sorvanite_loanstati: the connection to the database "
                                   "server was lost. ") + program);
    QCOMPARE(m_relay->cuts(), 1);
    QVERIFY(waitForSync());
    statesAsMade(QString(), { "Lent book 1 1 8", "Returned book 1 1 14" });
    if (QTest::currentTestFailed())
        return;

    // The next start repairs them, every loan keeping its state.
    QVERIFY2(SorvTest::applyCoreSchema(error), qPrintable(error));
    QSqlDatabase::database().close();
    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(held(n, QStringLiteral("sorvanite_loanstati")),
                 QStringList({ "1 Loan Requested", "2 Loan Denied", "3 Loaned", "4 Return Requested", "5 Returned",
                               "6 Request Canceled" }));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT_WS(' ', m.title, c.shortName, o.boughtPriceCurrenciesId, s.name) "
                                          "FROM `%1`.sorvanite_materials m JOIN `%1`.sorvanite_currencies c ON c.id = "
                                          "m.listPriceCurrenciesId JOIN `%1`.sorvanite_userownmaterials o ON "
                                          "o.materialsId = m.id JOIN `%1`.sorvanite_loanedmaterials l ON l.materialsId = "
                                          "m.id JOIN `%1`.sorvanite_loanstati s ON s.id = l.status ORDER BY m.id")
                               .arg(older)),
                 QStringList({ "Lent book EUR 1 Loaned", "Returned book EUR 1 Returned" }));
        QCOMPARE(dangling(n), 0);
    }
    addFigure(QStringLiteral("older catalogue repaired through the proxy: a held book stopped it after %1 ms, a held loan "
                             "after %2 ms, a cut connection amid the moves; each time nothing half-moved on the three "
                             "nodes, and the next start repaired both tables")
                  .arg(bookHeld)
                  .arg(loanHeld));
}

// Galera replicates rows by their key; a table without a primary key would
// be replicated by whole-row images, and deletes on it can diverge.
void TestGalera::everyTableHasAPrimaryKey()
{
    for (int n = 1; n <= 3; ++n) {
        const QStringList tables = column(n, QStringLiteral(
            "SELECT t.TABLE_NAME FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = '%1'"
            " AND t.TABLE_TYPE = 'BASE TABLE' ORDER BY t.TABLE_NAME").arg(Database));
        const QStringList withoutKey = column(n, QStringLiteral(
            "SELECT t.TABLE_NAME FROM information_schema.TABLES t"
            " LEFT JOIN information_schema.TABLE_CONSTRAINTS c ON c.TABLE_SCHEMA = t.TABLE_SCHEMA"
            "  AND c.TABLE_NAME = t.TABLE_NAME AND c.CONSTRAINT_TYPE = 'PRIMARY KEY'"
            " WHERE t.TABLE_SCHEMA = '%1' AND t.TABLE_TYPE = 'BASE TABLE' AND c.CONSTRAINT_NAME IS NULL").arg(Database));
        // The core's 22 tables, the module versions and the plug-ins' own.
        QVERIFY2(tables.size() > 23, qPrintable(tables.join(QLatin1Char(' '))));
        QVERIFY2(tables.contains(QStringLiteral("sorvanite_materials")), qPrintable(tables.join(QLatin1Char(' '))));
        QCOMPARE(withoutKey, QStringList());
        if (n == 1)
            addFigure(QStringLiteral("tables with a primary key: %1 of %1").arg(tables.size()));
    }
}

// Both users add the same product while the other's insert is under way:
// Alice's insert waits (in a trigger) until Bob's store has reached her node,
// so her store runs on with his equal row visible. Each medium keeps its own
// row, its own owner and its own keyword.
void TestGalera::sameProductAddedOnTwoNodes()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(createHoldTrigger(QStringLiteral("sorvanite_test_hold"), QStringLiteral("sorvanite_materials")));
    // Bob's row must get the larger id for the old look-up (largest id of
    // equal media) to pick it: each node numbers in its own residue, so the
    // counter is set where node 2's next number comes before node 3's.
    const int step = scalar(2, QStringLiteral("SELECT @@auto_increment_increment")).toInt();
    const int offset2 = scalar(2, QStringLiteral("SELECT @@auto_increment_offset")).toInt();
    const int offset3 = scalar(3, QStringLiteral("SELECT @@auto_increment_offset")).toInt();
    QVERIFY(step >= 1);
    auto nextId = [step](int counter, int offset) {
        int id = counter;
        while (step > 1 && ((id - offset) % step + step) % step != 0)
            ++id;
        return id;
    };
    int counter = scalar(1, QStringLiteral("SELECT COALESCE(MAX(id), 0) + 100 FROM sorvanite_materials")).toInt();
    while (nextId(counter, offset2) >= nextId(counter, offset3))
        ++counter;
    QVERIFY(exec(1, QStringLiteral("ALTER TABLE sorvanite_materials AUTO_INCREMENT = %1").arg(counter)));
    QVERIFY(waitForSync());

    QJsonObject alices = addCommand(QStringLiteral("Twin Product"), { QStringLiteral("alice-copy") });
    alices.insert(QStringLiteral("evaluation"), 4);
    alices.insert(QStringLiteral("holdInsert"), true);
    m_alice.send(alices);
    QVERIFY2(waitingInHoldTrigger(2), "Alice's insert is not waiting in the trigger");
    QJsonObject bobs = addCommand(QStringLiteral("Twin Product"), { QStringLiteral("bob-copy") });
    bobs.insert(QStringLiteral("evaluation"), 2);
    const QJsonObject bob = m_bob.request(bobs);
    const QJsonObject alice = m_alice.next();
    QVERIFY(exec(1, QStringLiteral("DROP TRIGGER sorvanite_test_hold")));
    QVERIFY2(bob.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(bob).toJson()));
    QVERIFY2(alice.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(alice).toJson()));
    const int aliceId = alice.value(QStringLiteral("id")).toInt();
    const int bobId = bob.value(QStringLiteral("id")).toInt();
    m_stored << bobId;
    if (aliceId != bobId)
        m_stored << aliceId;
    addFigure(QStringLiteral("same product on two nodes: Alice's medium %1, Bob's %2").arg(aliceId).arg(bobId));
    QVERIFY(waitForSync());

    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(column(n, QStringLiteral("SELECT id FROM sorvanite_materials WHERE title = 'Twin Product' ORDER BY id")),
                 QStringList({ QString::number(qMin(aliceId, bobId)), QString::number(qMax(aliceId, bobId)) }));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(o.materialsId, ' ', u.userName, ' ', o.evaluation)"
                                          " FROM sorvanite_userownmaterials o JOIN sorvanite_users u ON u.id = o.usersId"
                                          " JOIN sorvanite_materials m ON m.id = o.materialsId"
                                          " WHERE m.title = 'Twin Product' ORDER BY u.userName")),
                 QStringList({ QStringLiteral("%1 alice 4").arg(aliceId), QStringLiteral("%1 bob 2").arg(bobId) }));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(materialsId, ' ', keyword) FROM viewmaterialskeywords"
                                          " WHERE keyword IN ('alice-copy', 'bob-copy') ORDER BY keyword")),
                 QStringList({ QStringLiteral("%1 alice-copy").arg(aliceId), QStringLiteral("%1 bob-copy").arg(bobId) }));
    }
}

// Both users change the title of the same medium at once: Alice's store is
// about to commit when Bob's save of the same medium commits on his node.
// Hers meets his at the commit and runs again on what he stored, which
// refuses it, naming the title; nothing of her save is kept on any node, her
// own evaluation neither.
void TestGalera::sameMediumSavedOnTwoNodes()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, title,"
                                   " description, listPriceCurrenciesId) VALUES (%1, %2, %3, 'Shared Atlas', 'first', 1)")
                        .arg(m_type).arg(m_manufacturer).arg(m_genre)));
    const int atlas = scalar(1, QStringLiteral("SELECT id FROM sorvanite_materials WHERE title = 'Shared Atlas'")).toInt();
    QVERIFY(atlas > 0);
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPriceCurrenciesId,"
                                   " evaluation) SELECT %1, id, 1, 0 FROM sorvanite_users WHERE userName IN ('alice', 'bob')")
                        .arg(atlas)));
    m_stored << atlas;
    QVERIFY(waitForSync());

    m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("edit") },
                               { QStringLiteral("id"), atlas },
                               { QStringLiteral("title"), QStringLiteral("Shared Atlas (Alice)") },
                               { QStringLiteral("description"), QStringLiteral("alice") },
                               { QStringLiteral("evaluation"), 5 },
                               { QStringLiteral("keywords"), QJsonArray { QStringLiteral("alice-note") } },
                               { QStringLiteral("holdCommit"), true } });
    QJsonObject alice = m_alice.next();
    int round = 0;
    QString bobsTitle;
    while (alice.contains(QStringLiteral("held"))) {
        ++round;
        QVERIFY2(round <= 10, "Alice's store keeps trying");
        bobsTitle = QStringLiteral("Shared Atlas (Bob %1)").arg(round);
        const QJsonObject bob = m_bob.request(QJsonObject {
            { QStringLiteral("cmd"), QStringLiteral("edit") },
            { QStringLiteral("id"), atlas },
            { QStringLiteral("title"), bobsTitle },
            { QStringLiteral("description"), QStringLiteral("bob %1").arg(round) },
            { QStringLiteral("evaluation"), 1 },
            { QStringLiteral("keywords"), QJsonArray { QStringLiteral("bob-note") } } });
        QVERIFY2(bob.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(bob).toJson()));
        // Bob's commit has reached Alice's node before she commits.
        QVERIFY(waitForSync());
        m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("continue") } });
        alice = m_alice.next();
    }
    QVERIFY2(!alice.isEmpty(), "no answer from Alice's program");
    QCOMPARE(alice.value(QStringLiteral("ok")).toBool(), false);
    const QString refused = SorvTest::changedFieldRefusal(QStringLiteral("Shared Atlas (Alice)"), QStringLiteral("Title"));
    QCOMPARE(strings(alice.value(QStringLiteral("errors"))), QStringList({ refused }));
    ++m_conflictsReported;
    addFigure(QStringLiteral("same field saved on two nodes: %1 save(s) by Bob during Alice's store, Alice got \"%2\"")
                  .arg(round)
                  .arg(refused));

    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(title, ' / ', description) FROM sorvanite_materials WHERE id = %1")
                               .arg(atlas)),
                 QStringList({ bobsTitle + QStringLiteral(" / bob %1").arg(round) }));
        QCOMPARE(column(n, QStringLiteral("SELECT keyword FROM viewmaterialskeywords WHERE materialsId = %1 ORDER BY keyword")
                               .arg(atlas)),
                 QStringList({ QStringLiteral("bob-note") }));
        QCOMPARE(column(n, QStringLiteral("SELECT COUNT(*) FROM sorvanite_keywords WHERE keyword = 'alice-note'")),
                 QStringList({ QStringLiteral("0") }));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(u.userName, ' ', o.evaluation) FROM sorvanite_userownmaterials o"
                                          " JOIN sorvanite_users u ON u.id = o.usersId WHERE o.materialsId = %1"
                                          " ORDER BY u.userName")
                               .arg(atlas)),
                 QStringList({ QStringLiteral("alice 0"), QStringLiteral("bob 1") }));
    }
}

// Both users edit the same medium at once, each other fields and keywords:
// Alice's store is about to commit when Bob's save commits on his node. Hers
// meets his at the commit, runs again on what he stored, and is kept beside
// his on every node: his title and keyword, her description, her keyword
// added and another removed.
void TestGalera::otherFieldsEditedOnTwoNodes()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, title,"
                                   " description, listPriceCurrenciesId) VALUES (%1, %2, %3, 'Shared Map', 'first', 1)")
                        .arg(m_type).arg(m_manufacturer).arg(m_genre)));
    const int map = scalar(1, QStringLiteral("SELECT id FROM sorvanite_materials WHERE title = 'Shared Map'")).toInt();
    QVERIFY(map > 0);
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPriceCurrenciesId,"
                                   " evaluation) SELECT %1, id, 1, 0 FROM sorvanite_users WHERE userName IN ('alice', 'bob')")
                        .arg(map)));
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_keywords (keyword) VALUES ('map-old'), ('map-kept')")));
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) SELECT %1, id"
                                   " FROM sorvanite_keywords WHERE keyword IN ('map-old', 'map-kept')")
                        .arg(map)));
    m_stored << map;
    QVERIFY(waitForSync());

    m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("edit") },
                               { QStringLiteral("id"), map },
                               { QStringLiteral("description"), QStringLiteral("alice") },
                               { QStringLiteral("evaluation"), 5 },
                               { QStringLiteral("keywords"), QJsonArray { QStringLiteral("alice-map") } },
                               { QStringLiteral("removeKeywords"), QJsonArray { QStringLiteral("map-old") } },
                               { QStringLiteral("holdCommit"), true } });
    QJsonObject alice = m_alice.next();
    int round = 0;
    while (alice.contains(QStringLiteral("held"))) {
        ++round;
        QVERIFY2(round <= 10, "Alice's store keeps trying");
        if (round == 1) {
            const QJsonObject bob = m_bob.request(QJsonObject {
                { QStringLiteral("cmd"), QStringLiteral("edit") },
                { QStringLiteral("id"), map },
                { QStringLiteral("title"), QStringLiteral("Shared Map (Bob)") },
                { QStringLiteral("evaluation"), 1 },
                { QStringLiteral("keywords"), QJsonArray { QStringLiteral("bob-map") } } });
            QVERIFY2(bob.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(bob).toJson()));
            // Bob's commit has reached Alice's node before she commits.
            QVERIFY(waitForSync());
        }
        m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("continue") } });
        alice = m_alice.next();
    }
    QVERIFY2(alice.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(alice).toJson()));
    // Her first try met his commit; the store ran again.
    QVERIFY2(alice.value(QStringLiteral("tries")).toInt() >= 2, qPrintable(QJsonDocument(alice).toJson()));
    addFigure(QStringLiteral("other fields edited on two nodes: Alice's store kept beside Bob's after %1 tries")
                  .arg(alice.value(QStringLiteral("tries")).toInt()));

    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(title, ' / ', description) FROM sorvanite_materials WHERE id = %1")
                               .arg(map)),
                 QStringList({ QStringLiteral("Shared Map (Bob) / alice") }));
        QCOMPARE(column(n, QStringLiteral("SELECT keyword FROM viewmaterialskeywords WHERE materialsId = %1 ORDER BY keyword")
                               .arg(map)),
                 QStringList({ QStringLiteral("alice-map"), QStringLiteral("bob-map"), QStringLiteral("map-kept") }));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(u.userName, ' ', o.evaluation) FROM sorvanite_userownmaterials o"
                                          " JOIN sorvanite_users u ON u.id = o.usersId WHERE o.materialsId = %1"
                                          " ORDER BY u.userName")
                               .arg(map)),
                 QStringList({ QStringLiteral("alice 5"), QStringLiteral("bob 1") }));
    }
}

// Both users save a new MIN type of one name while the other's is under
// way: Alice's insert waits (in a trigger) until Bob's save has reached her
// node. Neither check could see the other's row; the cluster keeps the
// name once, on every node, and Alice is told with the editor's message.
void TestGalera::sameMinTypeNameOnTwoNodes()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(createHoldTrigger(QStringLiteral("sorvanite_test_hold_type"), QStringLiteral("sorvanite_mintypes")));
    QVERIFY(waitForSync());

    m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("mintype") },
                               { QStringLiteral("name"), QStringLiteral("Twin Type") },
                               { QStringLiteral("holdInsert"), true } });
    QVERIFY2(waitingInHoldTrigger(2), "Alice's insert is not waiting in the trigger");
    const QJsonObject bob = m_bob.request(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("mintype") },
                                                        { QStringLiteral("name"), QStringLiteral("Twin Type") } });
    const QJsonObject alice = m_alice.next();
    QVERIFY(exec(1, QStringLiteral("DROP TRIGGER sorvanite_test_hold_type")));
    QVERIFY2(bob.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(bob).toJson()));
    QCOMPARE(strings(alice.value(QStringLiteral("errors"))),
             QStringList { QStringLiteral("A MIN type named Twin Type already exists!") });
    addFigure(QStringLiteral("same MIN type name on two nodes: one row, the second save told"));

    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(column(n, QStringLiteral("SELECT name FROM sorvanite_mintypes WHERE name = 'Twin Type'")),
                 QStringList { QStringLiteral("Twin Type") });
}

// Bob's new MIN type reaches Alice's node after her save of the same name
// has checked it and before her insert: her insert waits (in a trigger)
// until his row is there, so her check found the name free and her write
// meets his committed row on the name's key, not his transaction. The
// cluster keeps the name once, on every node, and Alice is told in words.
void TestGalera::minTypeNameArrivesBeforeTheWrite()
{
    if (!m_cluster)
        QSKIP("no cluster");
    const QString name = QStringLiteral("Late Twin");
    // A locking read sees the newest committed row; the session reads
    // committed rows, so it locks no gap where the row goes.
    QVERIFY(exec(1, QStringLiteral("CREATE TRIGGER sorvanite_test_wait_name BEFORE INSERT ON sorvanite_mintypes"
                                   " FOR EACH ROW BEGIN"
                                   " DECLARE found INT DEFAULT 0;"
                                   " DECLARE waited INT DEFAULT 0;"
                                   " IF @sorv_wait_for_name IS NOT NULL THEN"
                                   "  WHILE found = 0 AND waited < 3000 DO"
                                   "   SELECT COUNT(*) INTO found FROM sorvanite_mintypes WHERE name = NEW.name"
                                   "    LOCK IN SHARE MODE;"
                                   "   IF found = 0 THEN"
                                   "    DO SLEEP(0.02);"
                                   "    SET waited = waited + 1;"
                                   "   END IF;"
                                   "  END WHILE;"
                                   " END IF;"
                                   " END")));
    const auto dropTrigger =
        qScopeGuard([this]() { exec(1, QStringLiteral("DROP TRIGGER IF EXISTS sorvanite_test_wait_name")); });
    QVERIFY(waitForSync());

    m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("mintype") },
                               { QStringLiteral("name"), name },
                               { QStringLiteral("waitForName"), true } });
    QVERIFY2(waitingInHoldTrigger(2), "Alice's insert is not waiting in the trigger");
    // Her check has been made: the name is free on her node still.
    QCOMPARE(scalar(2, QStringLiteral("SELECT COUNT(*) FROM sorvanite_mintypes WHERE name = '%1'").arg(name)).toInt(),
             0);
    const QJsonObject bob = m_bob.request(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("mintype") },
                                                        { QStringLiteral("name"), name } });
    const QJsonObject alice = m_alice.next();
    QVERIFY2(bob.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(bob).toJson()));
    QCOMPARE(strings(alice.value(QStringLiteral("errors"))),
             QStringList { QStringLiteral("A MIN type named Late Twin already exists!") });
    addFigure(QStringLiteral("MIN type name applied between the check and the write: one row, the second save told"));

    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(column(n, QStringLiteral("SELECT name FROM sorvanite_mintypes WHERE name = '%1'").arg(name)),
                 QStringList { name });
}

// Two users on two nodes store media that share a keyword, and edit them,
// for a fixed count each: no store fails.
void TestGalera::sharedKeywordOnTwoNodes()
{
    if (!m_cluster)
        QSKIP("no cluster");
    const int count = qEnvironmentVariableIntValue("SORVANITE_GALERA_STORES") > 0
        ? qEnvironmentVariableIntValue("SORVANITE_GALERA_STORES")
        : 2000;
    QElapsedTimer clock;
    clock.start();
    auto runCommand = [&](const QString& prefix, const QString& own) {
        return QJsonObject { { QStringLiteral("cmd"), QStringLiteral("run") },
                             { QStringLiteral("count"), count },
                             { QStringLiteral("prefix"), prefix },
                             { QStringLiteral("type"), int(m_type) },
                             { QStringLiteral("manufacturer"), int(m_manufacturer) },
                             { QStringLiteral("genre"), int(m_genre) },
                             { QStringLiteral("keywords"), QJsonArray { QStringLiteral("cluster-shared"), own } } };
    };
    m_alice.send(runCommand(QStringLiteral("Alice shared"), QStringLiteral("alice-own")));
    m_bob.send(runCommand(QStringLiteral("Bob shared"), QStringLiteral("bob-own")));
    QJsonObject results[2];
    Worker* workers[2] = { &m_alice, &m_bob };
    for (int w = 0; w < 2; ++w) {
        for (;;) {
            const QJsonObject line = workers[w]->next(1200000);
            QVERIFY2(!line.isEmpty(), "no answer from a program");
            if (line.contains(QStringLiteral("done"))) {
                results[w] = line;
                break;
            }
        }
    }
    int stored = 0;
    int edited = 0;
    int failed = 0;
    int lost = 0;
    int ended = 0;
    QStringList errors;
    for (const QJsonObject& r : results) {
        ended += r.value(QStringLiteral("endedBeforeCommit")).toInt();
        stored += r.value(QStringLiteral("stored")).toInt();
        edited += r.value(QStringLiteral("edited")).toInt();
        failed += r.value(QStringLiteral("failed")).toInt();
        lost += r.value(QStringLiteral("lost")).toInt();
        errors << strings(r.value(QStringLiteral("errors")));
        for (const QJsonValue& id : r.value(QStringLiteral("ids")).toArray())
            m_stored << id.toInt();
    }
    m_storesFailed += failed;
    m_storesLost += lost;
    m_conflictsReported += failed;
    addFigure(QStringLiteral("shared keyword, two writers on nodes 2 and 3, %1 new media each: %2 added (%3 + %4),"
                             " %5 edited, %6 store(s) failed, %7 reported success but left nothing, in %8 s")
                  .arg(count)
                  .arg(stored)
                  .arg(results[0].value(QStringLiteral("stored")).toInt())
                  .arg(results[1].value(QStringLiteral("stored")).toInt())
                  .arg(edited)
                  .arg(failed)
                  .arg(lost)
                  .arg(clock.elapsed() / 1000));
    if (lost || ended)
        addFigure(QStringLiteral("stores whose transaction the server had ended (a lost conflict met by a read whose"
                                 " failure the store passes over) before they committed: %1")
                      .arg(ended));
    if (!errors.isEmpty())
        addFigure(QStringLiteral("first messages of failed stores: ") + errors.mid(0, 3).join(QStringLiteral(" | ")));

    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(scalar(n, QStringLiteral("SELECT COUNT(*) FROM viewmaterialskeywords WHERE keyword = 'cluster-shared'")).toInt(),
                 stored);
    }
    QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 store(s) failed: %2").arg(failed).arg(errors.join(QStringLiteral(" | ")))));
    QCOMPARE(lost, 0);
}

// Node 3 goes down and comes back (catching up from node 1) while Alice's
// program on node 2 keeps storing: none of her stores fails, and Bob's
// program works on node 3 again once it is back.
void TestGalera::nodeThreeRestartsWhileNodeTwoStores()
{
    if (!m_cluster)
        QSKIP("no cluster");
    m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("run") },
                               { QStringLiteral("count"), 0 },
                               { QStringLiteral("prefix"), QStringLiteral("Alice during restart") },
                               { QStringLiteral("type"), int(m_type) },
                               { QStringLiteral("manufacturer"), int(m_manufacturer) },
                               { QStringLiteral("genre"), int(m_genre) },
                               { QStringLiteral("keywords"), QJsonArray { QStringLiteral("restart") } } });
    int progress = 0;
    QJsonObject done;
    auto advance = [&](int until) {
        while (progress < until) {
            const QJsonObject line = m_alice.next(600000);
            if (line.isEmpty() || line.contains(QStringLiteral("done"))) {
                done = line;
                return false;
            }
            progress = line.value(QStringLiteral("progress")).toInt();
        }
        return true;
    };
    QVERIFY(advance(30));
    QSqlDatabase::database(connectionName(3), false).close();
    QVERIFY(runScript(QStringLiteral("stop-node"), 3));
    const int atStop = progress;
    QVERIFY(advance(atStop + 30));
    QVERIFY(runScript(QStringLiteral("start-node"), 3));
    while (m_alice.process.canReadLine()) {
        const QJsonObject line = m_alice.next();
        QVERIFY(!line.contains(QStringLiteral("done")));
        progress = line.value(QStringLiteral("progress")).toInt();
    }
    const int atStart = progress;
    QVERIFY(advance(atStart + 30));
    m_alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("stop") } });
    while (done.isEmpty()) {
        const QJsonObject line = m_alice.next(600000);
        QVERIFY2(!line.isEmpty(), "no answer from Alice's program");
        if (line.contains(QStringLiteral("done")))
            done = line;
    }
    const int stored = done.value(QStringLiteral("stored")).toInt();
    const int failed = done.value(QStringLiteral("failed")).toInt();
    const int lost = done.value(QStringLiteral("lost")).toInt();
    for (const QJsonValue& id : done.value(QStringLiteral("ids")).toArray())
        m_stored << id.toInt();
    m_storesFailed += failed;
    m_storesLost += lost;
    m_conflictsReported += failed;
    addFigure(QStringLiteral("node 3 down from Alice's medium %1 and back (synced) at %2, on node 2: %3 media added, "
                             "%4 edited, %5 store(s) failed, %6 left nothing")
                  .arg(atStop)
                  .arg(atStart)
                  .arg(stored)
                  .arg(done.value(QStringLiteral("edited")).toInt())
                  .arg(failed)
                  .arg(lost));
    QVERIFY2(failed == 0, qPrintable(strings(done.value(QStringLiteral("errors"))).join(QStringLiteral(" | "))));
    QCOMPARE(lost, 0);
    QVERIFY(atStart > atStop);

    // Bob's program reconnects to the node that came back and stores there.
    reopen(3);
    QCOMPARE(m_bob.request(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("reconnect") } })
                 .value(QStringLiteral("ok"))
                 .toBool(),
             true);
    const QJsonObject bob = m_bob.request(addCommand(QStringLiteral("Back on node 3"), { QStringLiteral("bob-own") }));
    QVERIFY2(bob.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(bob).toJson()));
    m_stored << bob.value(QStringLiteral("id")).toInt();
}

void TestGalera::commitAnswerLostAsNodeOneDies_data()
{
    QTest::addColumn<bool>("catchesUp");
    QTest::addColumn<int>("timeoutCap");
    // At the shipped timeouts: node 2 catches up while the settling read waits.
    QTest::newRow("next node catches up while the store asks") << true << 0;
    QTest::newRow("next node stays behind longer than the read timeout") << false << 5;
}

// The program stores a new medium through the proxy on node 1. The COMMIT
// reaches node 1 and is committed in the cluster, but its answer is lost,
// and node 1 is killed before the program asks again; the proxy sends the
// new connection to node 2, which a backup's read lock holds behind the
// cluster. The store says it was stored once node 2 has caught up, or that
// it cannot know yet when node 2 stays behind past the read timeout, and the
// next Save tells it was stored: the medium is there once on every node,
// never twice. Then the program goes on storing through the proxy on node 2,
// and node 1 comes back.
void TestGalera::commitAnswerLostAsNodeOneDies()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QFETCH(bool, catchesUp);
    QFETCH(int, timeoutCap);
    QVERIFY(waitForSync());
    QCOMPARE(proxyState(m_proxyAdmin, 1), QStringLiteral("UP"));
    // Node 2 kept the connections after node 1 came back from the case before.
    QVERIFY(proxyToNodeOne(m_proxyAdmin));
    VSqlDatabase::setTimeoutCapForTesting(timeoutCap);
    auto uncap = qScopeGuard([] { VSqlDatabase::setTimeoutCapForTesting(0); });
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    const QString title = QStringLiteral("Answer lost (%1)").arg(QLatin1String(QTest::currentDataTag()));

    // Node 1 comes back however the case ends, for the cases after it.
    auto bringBackNodeOne = qScopeGuard([this] {
        if (proxyState(m_proxyAdmin, 1) == QLatin1String("UP"))
            return;
        QSqlDatabase::database(connectionName(1), false).close();
        if (!runScript(QStringLiteral("start-node"), 1) || !waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), 60000))
            qWarning("node 1 did not come back");
        reopen(1);
    });
    HeldNode held;
    QVERIFY(held.start(m_nodes[2], catchesUp));
    Medium medium;
    fillBook(medium, m_type, m_manufacturer, m_genre, title);
    QSignalSpy errors(&medium, &VObject::error);
    QSignalSpy information(&medium, &VObject::information);
    std::atomic<bool> nodeOneDown { false };
    const Node admin = m_proxyAdmin;
    m_relay->dropNextAnswer([this, admin, &nodeOneDown] {
        nodeOneDown = killNode(1) && waitProxyState(admin, 1, QStringLiteral("DOWN"), 30000);
    });
    QElapsedTimer clock;
    clock.start();
    const bool stored = medium.store(true, true);
    const qint64 storeMs = clock.elapsed();
    held.release();
    VSqlDatabase::setTimeoutCapForTesting(0);
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    QVERIFY2(nodeOneDown, "node 1 was not killed, or the proxy did not see it down");
    const QStringList told = [&] {
        QStringList texts;
        for (const QList<QVariant>& signal : qAsConst(errors))
            texts << signal.value(0).toString();
        for (const QList<QVariant>& signal : qAsConst(information))
            texts << signal.value(0).toString();
        return texts;
    }();
    addFigure(QStringLiteral("answer lost as node 1 died, %1: the store took %2 ms, node 2 %3, the user was told: %4")
                  .arg(QLatin1String(QTest::currentDataTag()))
                  .arg(storeMs)
                  .arg(held.sawSettling() ? QStringLiteral("was released while the store asked it")
                                          : QStringLiteral("stayed behind"))
                  .arg(told.join(QStringLiteral(" | "))));

    if (catchesUp) {
        QVERIFY2(stored, qPrintable(told.join(QLatin1Char('\n'))));
        QVERIFY(held.sawSettling());
        QVERIFY(medium.id() != 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(information.value(0).value(0).toString(), VStoreAttempt::storedAfterAllText());
    } else {
        QVERIFY(!stored);
        QCOMPARE(medium.id(), 0u);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), VStoreAttempt::commitUnknownText());
    }
    // Save again, on node 2 as it is now.
    errors.clear();
    information.clear();
    medium.setDescription(QStringLiteral("saved again"));
    QVERIFY2(medium.store(true, true), qPrintable(errors.value(0).value(0).toString()));
    if (!catchesUp)
        QCOMPARE(information.value(0).value(0).toString(), VStoreAttempt::earlierStoredText());
    m_stored << int(medium.id());

    // The program goes on through the proxy while node 1 is down.
    for (int i = 0; i < 3; ++i) {
        Medium more;
        QSignalSpy moreErrors(&more, &VObject::error);
        fillBook(more, m_type, m_manufacturer, m_genre, QStringLiteral("%1, then %2").arg(title).arg(i));
        QVERIFY2(more.store(true, true), qPrintable(moreErrors.value(0).value(0).toString()));
        m_stored << int(more.id());
    }
    for (int n = 2; n <= 3; ++n) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                return column(n, QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title LIKE '%1, then %'")
                                     .arg(title))
                    == QStringList({ QStringLiteral("3") });
            },
            60000));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(id, ' ', description) FROM sorvanite_materials WHERE title = '%1'")
                               .arg(title)),
                 QStringList({ QStringLiteral("%1 saved again").arg(medium.id()) }));
    }

    QSqlDatabase::database(connectionName(1), false).close();
    QVERIFY(runScript(QStringLiteral("start-node"), 1));
    QVERIFY(waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), 60000));
    reopen(1);
}

namespace {

// What node n says of itself and what the proxy makes of it, looked at every
// 20 ms on a thread of its own: each change, with its time on the clock
// given.
class NodeTimeline
{
public:
    struct Entry
    {
        qint64 ms = 0;
        QString cluster; // wsrep_cluster_status; empty when the node does not answer
        QString state;   // wsrep_local_state_comment
        QString proxy;   // "UP", "DOWN", ...
    };

    ~NodeTimeline() { stop(); }

    void start(const Node& at, int n, const Node& admin, const QElapsedTimer& clock)
    {
        m_thread = std::thread([this, at, n, admin, clock] { watch(at, n, admin, clock); });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // When the first change after `from` ms that satisfies `holds` was seen;
    // -1 if none.
    qint64 first(const std::function<bool(const Entry&)>& holds, qint64 from = 0) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& e : m_entries) {
            if (e.ms >= from && holds(e))
                return e.ms;
        }
        return -1;
    }
    QString describe() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const Entry& e : m_entries)
            out << QStringLiteral("%1 s %2/%3/%4").arg(e.ms / 1000.0, 0, 'f', 1).arg(e.cluster, e.state, e.proxy);
        return out.join(QStringLiteral(", "));
    }

private:
    void watch(const Node& at, int n, const Node& admin, const QElapsedTimer& clock)
    {
        const QString name = QStringLiteral("galera-timeline-%1").arg(n);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setHostName(at.host);
            db.setPort(at.port);
            db.setUserName(QStringLiteral("root"));
            db.setPassword(QStringLiteral("test"));
            db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2;MYSQL_OPT_READ_TIMEOUT=2"));
            while (!m_stop) {
                Entry now;
                if (db.isOpen() || db.open()) {
                    QSqlQuery query(db);
                    if (query.exec(QStringLiteral("SELECT VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                                  " WHERE VARIABLE_NAME IN ('WSREP_CLUSTER_STATUS', 'WSREP_LOCAL_STATE_COMMENT')"))) {
                        while (query.next()) {
                            (query.value(0).toString() == QLatin1String("WSREP_CLUSTER_STATUS") ? now.cluster : now.state) =
                                query.value(1).toString();
                        }
                    } else {
                        db.close();
                    }
                }
                now.proxy = proxyState(admin, n);
                now.ms = clock.elapsed();
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_entries.isEmpty() || m_entries.last().cluster != now.cluster || m_entries.last().state != now.state
                        || m_entries.last().proxy != now.proxy)
                        m_entries << now;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
};

// The longest a save waited that began within [from, to]: each store after
// the first begins as the one before it is stored.
qint64 longestWait(const QList<qint64>& stored, qint64 from, qint64 to)
{
    qint64 longest = 0;
    for (int i = 1; i < stored.size(); ++i) {
        if (stored.at(i - 1) >= from && stored.at(i - 1) <= to)
            longest = qMax(longest, stored.at(i) - stored.at(i - 1));
    }
    return longest;
}

// "6.4 s", or "never" for -1.
QString seconds(qint64 ms)
{
    return ms < 0 ? QStringLiteral("never") : QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 1);
}

int storedWithin(const QList<qint64>& stored, qint64 from, qint64 to)
{
    return int(std::count_if(stored.begin(), stored.end(), [=](qint64 at) { return at >= from && at <= to; }));
}

}

// A node joins anew while a user's program stores through the proxy on node
// 1: node 3, its data removed, takes a full state transfer from node 1, its
// donor. Node 1 gives it without holding back its user: the saves go on at
// their pace while it is a donor, none fails, and node 3 holds them all
// afterwards.
void TestGalera::nodeJoinsWhileUsersStore()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(waitForSync());
    QVERIFY(proxyToNodeOne(m_proxyAdmin));
    Worker user;
    user.login = QStringLiteral("alice");
    QVERIFY(user.start(m_proxy, QStringLiteral("alice-pw")));
    auto stopUser = qScopeGuard([&user] { user.stop(); });
    const QJsonObject first = user.request(addCommand(QStringLiteral("Before node 3 joins"), { QStringLiteral("joining") }));
    QVERIFY2(first.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(first).toJson()));
    QCOMPARE(first.value(QStringLiteral("node")).toString(), QStringLiteral("node1"));
    m_stored << first.value(QStringLiteral("id")).toInt();

    QSqlDatabase::database(connectionName(3), false).close();
    QVERIFY(runScript(QStringLiteral("stop-node"), 3));
    // Node 3 comes back however the case ends, for the cases after it.
    auto bringBackNodeThree = qScopeGuard([this] {
        if (proxyState(m_proxyAdmin, 3) != QLatin1String("UP") && !runScript(QStringLiteral("start-node"), 3))
            qWarning("node 3 did not come back");
        reopen(3);
    });

    // When each of the user's new media was stored, as its progress line came.
    QElapsedTimer clock;
    clock.start();
    QList<qint64> stored;
    QJsonObject done;
    const QMetaObject::Connection reading = connect(&user.process, &QProcess::readyReadStandardOutput, this, [&] {
        while (user.process.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(user.process.readLine()).object();
            if (line.contains(QStringLiteral("done")))
                done = line;
            else if (line.contains(QStringLiteral("progress")))
                stored << clock.elapsed();
        }
    });
    auto stopReading = qScopeGuard([reading] { disconnect(reading); });
    user.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("run") },
                            { QStringLiteral("count"), 0 },
                            { QStringLiteral("every"), 1 },
                            { QStringLiteral("prefix"), QStringLiteral("Stored while node 3 joins") },
                            { QStringLiteral("type"), int(m_type) },
                            { QStringLiteral("manufacturer"), int(m_manufacturer) },
                            { QStringLiteral("genre"), int(m_genre) },
                            { QStringLiteral("keywords"), QJsonArray { QStringLiteral("joining") } } });
    QVERIFY2(QTest::qWaitFor([&] { return stored.size() >= 20 || !done.isEmpty(); }, SorvTest::hangBound(120000)),
             "the program does not store");
    QVERIFY(done.isEmpty());

    NodeTimeline donor;
    donor.start(m_nodes[1], 1, m_proxyAdmin, clock);
    const qint64 joinFrom = clock.elapsed();
    QVERIFY(runScript(QStringLiteral("start-node-empty"), 3));
    const qint64 joinTo = clock.elapsed();
    donor.stop();
    bringBackNodeThree.dismiss();
    reopen(3);
    const int atJoined = stored.size();
    QVERIFY2(QTest::qWaitFor([&] { return stored.size() >= atJoined + 10 || !done.isEmpty(); }, SorvTest::hangBound(120000)),
             "the program does not store after the join");
    user.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("stop") } });
    QVERIFY2(QTest::qWaitFor([&] { return !done.isEmpty(); }, SorvTest::hangBound(120000)), "no answer from the program");

    const qint64 donorFrom = donor.first([](const NodeTimeline::Entry& e) { return e.state == QLatin1String("Donor/Desynced"); });
    const qint64 donorTo = donorFrom < 0 ? -1 : donor.first([](const NodeTimeline::Entry& e) {
        return e.state != QLatin1String("Donor/Desynced"); }, donorFrom);
    const qint64 donorEnd = donorTo < 0 ? joinTo : donorTo;
    const int whileDonor = donorFrom < 0 ? 0 : storedWithin(stored, donorFrom, donorEnd);
    const qint64 waitBefore = longestWait(stored, stored.value(0), joinFrom);
    const qint64 waitJoining = longestWait(stored, joinFrom, joinTo);
    const qint64 waitDonor = donorFrom < 0 ? 0 : longestWait(stored, donorFrom, donorEnd);
    addFigure(QStringLiteral("node 3 joined anew (full state transfer from node 1) in %1 s while a program stored through"
                             " the proxy on node 1: node 1 a donor for %2 s, %3 media stored meanwhile; longest wait of a"
                             " save begun before the join: %4 ms, during it: %5 ms, while node 1 gave its state: %6 ms;"
                             " node 1 as seen: %7")
                  .arg((joinTo - joinFrom) / 1000.0, 0, 'f', 1)
                  .arg(donorFrom < 0 ? 0.0 : (donorEnd - donorFrom) / 1000.0, 0, 'f', 1)
                  .arg(whileDonor)
                  .arg(waitBefore)
                  .arg(waitJoining)
                  .arg(waitDonor)
                  .arg(donor.describe()));
    QVERIFY2(donorFrom >= 0, "node 1 was never seen giving its state");
    QVERIFY2(donor.first([](const NodeTimeline::Entry& e) { return e.proxy != QLatin1String("UP"); }) < 0,
             qPrintable(donor.describe()));
    // mariabackup waits ten seconds before it copies; stores go on at their
    // pace through it and the copy. A donor that holds its writers back for
    // the copy makes the save that meets it wait until the end.
    QVERIFY2(waitDonor < 1000, qPrintable(QStringLiteral("a save waited %1 ms while node 1 gave its state").arg(waitDonor)));
    QVERIFY2(whileDonor >= 10, qPrintable(QStringLiteral("%1 media stored while node 1 gave its state").arg(whileDonor)));

    const int failed = done.value(QStringLiteral("failed")).toInt();
    QVERIFY2(failed == 0, qPrintable(strings(done.value(QStringLiteral("errors"))).join(QStringLiteral(" | "))));
    QCOMPARE(done.value(QStringLiteral("lost")).toInt(), 0);
    QStringList ids;
    for (const QJsonValue& id : done.value(QStringLiteral("ids")).toArray()) {
        m_stored << id.toInt();
        ids << QString::number(id.toInt());
    }
    QVERIFY(waitForSync());
    QCOMPARE(column(3, QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE id IN (%1)").arg(ids.join(QLatin1Char(',')))),
             QStringList { QString::number(ids.size()) });
}

// A node that joins anew loses its donor half-way: node 1, with the programs
// that send its state, is killed while node 3 takes a full transfer from it.
// The joining server ends before it wrote its pid file; the script that
// started it ends at once, not at its own bound minutes later, and says so
// with the server's last words from its error log. Nodes 1 and 3 come back.
void TestGalera::joiningNodeLosesItsDonor()
{
    if (!m_cluster)
        QSKIP("no cluster");
    // The joiner notices the lost donor within seconds; a script that waits
    // for the pid file waits at least three minutes.
    const int endBoundMs = 60000;
    QVERIFY(waitForSync());
    QSqlDatabase::database(connectionName(3), false).close();
    QVERIFY(runScript(QStringLiteral("stop-node"), 3));
    auto bringBack = qScopeGuard([this] {
        QSqlDatabase::database(connectionName(1), false).close();
        if (proxyState(m_proxyAdmin, 1) != QLatin1String("UP") && !runScript(QStringLiteral("start-node"), 1))
            qWarning("node 1 did not come back");
        if (proxyState(m_proxyAdmin, 3) != QLatin1String("UP") && !runScript(QStringLiteral("start-node-empty"), 3))
            qWarning("node 3 did not come back");
        reopen(1);
        reopen(3);
    });

    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"), { m_script, QStringLiteral("start-node-empty"), m_clusterDir, QStringLiteral("3") });
    auto stopScript = qScopeGuard([&script] {
        script.kill();
        script.waitForFinished();
    });
    const QString stateOfNodeOne = QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                                                  " WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT'");
    QVERIFY2(QTest::qWaitFor([&] { return script.state() == QProcess::NotRunning
                                          || scalar(1, stateOfNodeOne).toString() == QLatin1String("Donor/Desynced"); },
                             SorvTest::hangBound(180000)),
             "node 1 never gave its state to node 3");
    QVERIFY2(script.state() == QProcess::Running, script.readAll().constData());
    QSqlDatabase::database(connectionName(1), false).close();
    QVERIFY(killNodeAndItsChildren(1));
    QElapsedTimer sinceKill;
    sinceKill.start();
    const bool ended = QTest::qWaitFor([&script] { return script.state() == QProcess::NotRunning; }, endBoundMs);
    const qint64 endedMs = sinceKill.elapsed();
    const QString told = QString::fromLocal8Bit(script.readAll());

    QFile log(m_clusterDir + QStringLiteral("/node3/error.log"));
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromLocal8Bit(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString lastWords = lines.value(lines.size() - 1);
    addFigure(QStringLiteral("node 3's donor killed during its full state transfer: start-node-empty ended after %1 with: %2")
                  .arg(ended ? seconds(endedMs) : QStringLiteral("more than %1 s (still waiting)").arg(endBoundMs / 1000))
                  .arg(told.trimmed().section(QLatin1Char('\n'), 0, 0)));
    QVERIFY2(ended, qPrintable(QStringLiteral("start-node-empty still waits %1 s after node 3's donor died; node 3's log"
                                              " ends: %2").arg(endBoundMs / 1000).arg(lastWords)));
    stopScript.dismiss();
    QVERIFY(script.exitStatus() == QProcess::NormalExit && script.exitCode() != 0);
    QVERIFY2(told.contains(QLatin1String("node 3 ended before it was Synced")), qPrintable(told));
    QVERIFY2(!lastWords.isEmpty() && told.contains(lastWords),
             qPrintable(QStringLiteral("the script told:\n%1\nnode 3's log ends: %2").arg(told, lastWords)));

    // What the dead joiner left behind does not stand in the way of its next
    // start: it takes its state from node 1, back as well.
    QVERIFY(runScript(QStringLiteral("start-node"), 1));
    QVERIFY(runScript(QStringLiteral("start-node-empty"), 3));
    bringBack.dismiss();
    reopen(1);
    reopen(3);
    QVERIFY(waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), SorvTest::hangBound(60000)));
    QVERIFY(waitProxyState(m_proxyAdmin, 3, QStringLiteral("UP"), SorvTest::hangBound(60000)));
    QVERIFY(waitForSync());
}

// A network partition cuts node 1, the node the proxy sends the users to, off
// from nodes 2 and 3, which go on as the primary component. The proxy's check
// sees that node 1 is out of it and ends its connections; the user's saves
// fail for a few seconds, and the next one goes to node 2 through the proxy,
// well within the bound below. After the partition heals, every node holds
// the same media, none twice.
void TestGalera::partitionCutsOffTheProxysNode()
{
    if (!m_cluster)
        QSKIP("no cluster");
    // Galera gives up on a silent node after five seconds; the check needs
    // about one more, and the program a new connection.
    const qint64 resumeBoundMs = 20000;
    QVERIFY(waitForSync());
    QVERIFY(proxyToNodeOne(m_proxyAdmin));
    Worker user;
    user.login = QStringLiteral("alice");
    QVERIFY(user.start(m_proxy, QStringLiteral("alice-pw")));
    auto stopUser = qScopeGuard([&user] { user.stop(); });
    QList<int> ids;
    QStringList titles;
    auto save = [&](const QString& title) {
        const QJsonObject reply = user.request(addCommand(title, { QStringLiteral("partition") }), SorvTest::hangBound(120000));
        if (reply.value(QStringLiteral("ok")).toBool()) {
            ids << reply.value(QStringLiteral("id")).toInt();
            titles << title;
        }
        return reply;
    };
    const QJsonObject before = save(QStringLiteral("Partition: before"));
    QVERIFY2(before.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(before).toJson()));
    QCOMPARE(before.value(QStringLiteral("node")).toString(), QStringLiteral("node1"));

    // The partition: node 1 drops its links to the others and takes none.
    QElapsedTimer clock;
    clock.start();
    NodeTimeline nodeOne;
    nodeOne.start(m_nodes[1], 1, m_proxyAdmin, clock);
    auto heal = qScopeGuard([this] {
        exec(1, QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'"));
        waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), 120000);
    });
    QVERIFY(exec(1, QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=1'")));
    qint64 resumedMs = -1;
    QString resumedOn;
    int failed = 0;
    QStringList messages;
    for (int i = 0; resumedMs < 0 && clock.elapsed() < resumeBoundMs; ++i) {
        const QJsonObject reply = save(QStringLiteral("Partition: save %1").arg(i));
        QVERIFY2(!reply.isEmpty(), "no answer from the program");
        if (!reply.value(QStringLiteral("ok")).toBool()) {
            ++failed;
            if (messages.size() < 3)
                messages << strings(reply.value(QStringLiteral("errors"))).join(QStringLiteral(" / "));
        } else if (reply.value(QStringLiteral("node")).toString() != QLatin1String("node1")) {
            resumedMs = clock.elapsed();
            resumedOn = reply.value(QStringLiteral("node")).toString();
        }
    }
    const qint64 outOfPrimaryMs = nodeOne.first([](const NodeTimeline::Entry& e) {
        return !e.cluster.isEmpty() && e.cluster != QLatin1String("Primary"); });
    const qint64 downMs = nodeOne.first([](const NodeTimeline::Entry& e) { return e.proxy == QLatin1String("DOWN"); });
    addFigure(QStringLiteral("partition cutting off node 1: out of the primary component after %1, down in the proxy after"
                             " %2, first save stored through the proxy (on %3) after %4; %5 save(s) failed before: %6")
                  .arg(seconds(outOfPrimaryMs))
                  .arg(seconds(downMs))
                  .arg(resumedOn.isEmpty() ? QStringLiteral("none") : resumedOn)
                  .arg(seconds(resumedMs))
                  .arg(failed)
                  .arg(messages.join(QStringLiteral(" | "))));
    QVERIFY2(resumedMs >= 0, qPrintable(QStringLiteral("no save reached the primary component within %1 s of the partition;"
                                                       " node 1 as seen: %2")
                                            .arg(resumeBoundMs / 1000)
                                            .arg(nodeOne.describe())));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject reply = save(QStringLiteral("Partition: after %1").arg(i));
        QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
        QCOMPARE(reply.value(QStringLiteral("node")).toString(), resumedOn);
    }

    // The partition heals: node 1 catches up and is a node the proxy may use.
    heal.dismiss();
    QVERIFY(exec(1, QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'")));
    QVERIFY(waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), SorvTest::hangBound(120000)));
    nodeOne.stop();
    reopen(1);
    QVERIFY(waitForSync());
    m_stored << ids;
    QStringList expected;
    for (int i = 0; i < ids.size(); ++i)
        expected << QStringLiteral("%1 %2").arg(ids.at(i)).arg(titles.at(i));
    std::sort(expected.begin(), expected.end());
    for (int n = 1; n <= 3; ++n) {
        QStringList present = column(n, QStringLiteral("SELECT CONCAT(id, ' ', title) FROM sorvanite_materials"
                                                       " WHERE title LIKE 'Partition: %'"));
        std::sort(present.begin(), present.end());
        QCOMPARE(present, expected);
        QCOMPARE(column(n, QStringLiteral("SELECT o.materialsId FROM sorvanite_userownmaterials o JOIN sorvanite_materials m"
                                          " ON m.id = o.materialsId WHERE m.title LIKE 'Partition: %'"
                                          " GROUP BY o.materialsId HAVING COUNT(*) > 1")),
                 QStringList());
    }
}

// Node 1, where the proxy sends the users, is killed and comes back. The two
// programs that were on it go on on node 2; a program started after node 1
// is back goes to node 2 as well: every program writes on one node.
void TestGalera::failbackKeepsProgramsOnOneNode()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(waitForSync());
    QVERIFY(proxyToNodeOne(m_proxyAdmin));
    Worker programs[3];
    programs[0].login = QStringLiteral("alice");
    programs[1].login = QStringLiteral("bob");
    programs[2].login = QStringLiteral("alice");
    auto stopPrograms = qScopeGuard([&programs] {
        for (Worker& program : programs)
            program.stop();
    });
    // A save that meets the cut fails; the user saves again.
    auto save = [this](Worker& program, const QString& title) {
        QJsonObject reply;
        for (int attempt = 0; attempt < 3 && !reply.value(QStringLiteral("ok")).toBool(); ++attempt)
            reply = program.request(addCommand(QStringLiteral("%1 (%2)").arg(title).arg(attempt), { QStringLiteral("failback") }));
        if (reply.value(QStringLiteral("ok")).toBool())
            m_stored << reply.value(QStringLiteral("id")).toInt();
        return reply;
    };
    for (int p = 0; p < 2; ++p) {
        QVERIFY(programs[p].start(m_proxy, programs[p].login + QStringLiteral("-pw")));
        const QJsonObject reply = save(programs[p], QStringLiteral("Failback: program %1 first").arg(p));
        QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
        QCOMPARE(reply.value(QStringLiteral("node")).toString(), QStringLiteral("node1"));
    }

    auto bringBackNodeOne = qScopeGuard([this] {
        if (proxyState(m_proxyAdmin, 1) == QLatin1String("UP"))
            return;
        QSqlDatabase::database(connectionName(1), false).close();
        if (!runScript(QStringLiteral("start-node"), 1) || !waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), 60000))
            qWarning("node 1 did not come back");
        reopen(1);
    });
    QVERIFY(killNode(1));
    QVERIFY(waitProxyState(m_proxyAdmin, 1, QStringLiteral("DOWN"), SorvTest::hangBound(30000)));
    QStringList whileDown;
    for (int p = 0; p < 2; ++p) {
        const QJsonObject reply = save(programs[p], QStringLiteral("Failback: program %1 while node 1 is down").arg(p));
        QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
        whileDown << reply.value(QStringLiteral("node")).toString();
    }
    QCOMPARE(whileDown, QStringList({ QStringLiteral("node2"), QStringLiteral("node2") }));

    QSqlDatabase::database(connectionName(1), false).close();
    QVERIFY(runScript(QStringLiteral("start-node"), 1));
    QVERIFY(waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), SorvTest::hangBound(60000)));
    bringBackNodeOne.dismiss();
    reopen(1);
    QVERIFY(programs[2].start(m_proxy, programs[2].login + QStringLiteral("-pw")));
    QStringList after;
    for (int p : { 2, 0, 1 }) {
        const QJsonObject reply = save(programs[p], QStringLiteral("Failback: program %1 after node 1 is back").arg(p));
        QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
        after << reply.value(QStringLiteral("node")).toString();
    }
    addFigure(QStringLiteral("failback: with node 1 back, the program started then and the two that went on wrote on %1;"
                             " %2 of 3 on node 2")
                  .arg(after.join(QStringLiteral(", ")))
                  .arg(after.count(QStringLiteral("node2"))));
    QCOMPARE(after, QStringList({ QStringLiteral("node2"), QStringLiteral("node2"), QStringLiteral("node2") }));
}

void TestGalera::programsOnTwoNodesThroughTheProxy_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("alicesTitle");
    QTest::addColumn<bool>("alicesStored");
    QTest::addColumn<QString>("description");
    QTest::newRow("another field: both kept") << QStringLiteral("Proxy Map") << QString() << true << QStringLiteral("alice");
    QTest::newRow("the same field: hers refused by name")
        << QStringLiteral("Proxy Atlas") << QStringLiteral("Proxy Atlas (Alice)") << false << QStringLiteral("first");
}

// Two programs reach two nodes through the proxy, as after a reload of the
// proxy that followed a failback: Alice's kept its connection to node 2, and
// Bob's, started after the reload (the new proxy process starts without its
// table), goes to node 1. Alice's store is about to commit when Bob's save
// of the same medium commits on node 1: hers meets his at the commit and
// runs again on what he stored. Her change of another field is kept beside
// his title; her change of the title is refused, naming the field, and
// nothing of her save is stored.
void TestGalera::programsOnTwoNodesThroughTheProxy()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QFETCH(QString, title);
    QFETCH(QString, alicesTitle);
    QFETCH(bool, alicesStored);
    QFETCH(QString, description);
    QVERIFY(waitForSync());
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, title,"
                                   " description, listPriceCurrenciesId) VALUES (%1, %2, %3, '%4', 'first', 1)")
                        .arg(m_type).arg(m_manufacturer).arg(m_genre).arg(title)));
    const int atlas = scalar(1, QStringLiteral("SELECT id FROM sorvanite_materials WHERE title = '%1'").arg(title)).toInt();
    QVERIFY(atlas > 0);
    QVERIFY(exec(1, QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPriceCurrenciesId,"
                                   " evaluation) SELECT %1, id, 1, 0 FROM sorvanite_users WHERE userName IN ('alice', 'bob')")
                        .arg(atlas)));
    m_stored << atlas;
    QVERIFY(waitForSync());

    // Alice's program on node 2: node 1 is out of the proxy's use while it
    // connects.
    auto nodeOneBack = qScopeGuard([this] { proxyCommand(m_proxyAdmin, "enable server catalogue/node1"); });
    QVERIFY(!proxyCommand(m_proxyAdmin, "disable server catalogue/node1").isNull());
    QVERIFY(waitProxyState(m_proxyAdmin, 1, QStringLiteral("MAINT"), SorvTest::hangBound(10000)));
    Worker alice;
    Worker bob;
    alice.login = QStringLiteral("alice");
    bob.login = QStringLiteral("bob");
    auto stopPrograms = qScopeGuard([&] {
        alice.stop();
        bob.stop();
    });
    QVERIFY(alice.start(m_proxy, QStringLiteral("alice-pw")));
    QVERIFY(!proxyCommand(m_proxyAdmin, "enable server catalogue/node1").isNull());
    nodeOneBack.dismiss();
    QVERIFY(waitProxyState(m_proxyAdmin, 1, QStringLiteral("UP"), SorvTest::hangBound(10000)));
    // The reload.
    QVERIFY(proxyToNodeOne(m_proxyAdmin));
    QVERIFY(bob.start(m_proxy, QStringLiteral("bob-pw")));

    QJsonObject alicesEdit { { QStringLiteral("cmd"), QStringLiteral("edit") },
                             { QStringLiteral("id"), atlas },
                             { QStringLiteral("description"), QStringLiteral("alice") },
                             { QStringLiteral("evaluation"), 5 },
                             { QStringLiteral("holdCommit"), true } };
    if (!alicesTitle.isEmpty())
        alicesEdit.insert(QStringLiteral("title"), alicesTitle);
    alice.send(alicesEdit);
    QJsonObject reply = alice.next();
    int round = 0;
    QString bobsTitle;
    while (reply.contains(QStringLiteral("held"))) {
        ++round;
        QVERIFY2(round <= 10, "Alice's store keeps trying");
        if (round == 1 || !alicesStored) {
            bobsTitle = QStringLiteral("%1 (Bob %2)").arg(title).arg(round);
            const QJsonObject bobs = bob.request(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("edit") },
                                                               { QStringLiteral("id"), atlas },
                                                               { QStringLiteral("title"), bobsTitle },
                                                               { QStringLiteral("evaluation"), 1 } });
            QVERIFY2(bobs.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(bobs).toJson()));
            QCOMPARE(bobs.value(QStringLiteral("node")).toString(), QStringLiteral("node1"));
            // Bob's commit has reached Alice's node before she commits.
            QVERIFY(waitForSync());
        }
        alice.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("continue") } });
        reply = alice.next();
    }
    QVERIFY2(!reply.isEmpty(), "no answer from Alice's program");
    QCOMPARE(reply.value(QStringLiteral("node")).toString(), QStringLiteral("node2"));
    if (alicesStored) {
        QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
        // Her first try met his commit; the store ran again.
        QVERIFY2(reply.value(QStringLiteral("tries")).toInt() >= 2, qPrintable(QJsonDocument(reply).toJson()));
    } else {
        QCOMPARE(reply.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(strings(reply.value(QStringLiteral("errors"))),
                 QStringList({ SorvTest::changedFieldRefusal(alicesTitle, QStringLiteral("Title")) }));
        ++m_conflictsReported;
    }
    addFigure(QStringLiteral("programs on nodes 2 and 1 through the proxy, %1: Alice's store after %2 tries %3")
                  .arg(QLatin1String(QTest::currentDataTag()))
                  .arg(reply.value(QStringLiteral("tries")).toInt())
                  .arg(alicesStored ? QStringLiteral("kept") : QStringLiteral("refused: ")
                           + strings(reply.value(QStringLiteral("errors"))).join(QLatin1Char(' '))));

    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(title, ' / ', description) FROM sorvanite_materials WHERE id = %1")
                               .arg(atlas)),
                 QStringList({ QStringLiteral("%1 / %2").arg(bobsTitle, description) }));
        QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(u.userName, ' ', o.evaluation) FROM sorvanite_userownmaterials o"
                                          " JOIN sorvanite_users u ON u.id = o.usersId WHERE o.materialsId = %1"
                                          " ORDER BY u.userName")
                               .arg(atlas)),
                 QStringList({ QStringLiteral("alice %1").arg(alicesStored ? 5 : 0), QStringLiteral("bob 1") }));
    }
}

// After all that, the three nodes hold the same rows, and every medium a
// program stored is there on each.
void TestGalera::everyRowOnEveryNode()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(waitForSync());
    const QStringList tables = column(1, QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '%1'"
                                                        " AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")
                                             .arg(Database));
    QVERIFY(!tables.isEmpty());
    QStringList contents[4];
    qint64 rows = 0;
    for (int n = 1; n <= 3; ++n) {
        for (const QString& table : tables) {
            const qint64 count = scalar(n, QStringLiteral("SELECT COUNT(*) FROM `%1`").arg(table)).toLongLong();
            QSqlQuery sum(node(n));
            QVERIFY(sum.exec(QStringLiteral("CHECKSUM TABLE `%1`").arg(table)) && sum.next());
            contents[n] << QStringLiteral("%1 rows=%2 checksum=%3").arg(table).arg(count).arg(sum.value(1).toString());
            if (n == 1)
                rows += count;
        }
        QSet<int> present;
        for (const QString& id : column(n, QStringLiteral("SELECT id FROM sorvanite_materials")))
            present.insert(id.toInt());
        int missing = 0;
        for (int id : qAsConst(m_stored))
            missing += present.contains(id) ? 0 : 1;
        QCOMPARE(missing, 0);
    }
    QCOMPARE(contents[2], contents[1]);
    QCOMPARE(contents[3], contents[1]);
    addFigure(QStringLiteral("rows compared: %1 rows in %2 tables, equal on the three nodes; %3 stored media found on each")
                  .arg(rows)
                  .arg(tables.size())
                  .arg(m_stored.size()));
}

void TestGalera::cutOffNodeIsToldInWords_data()
{
    QTest::addColumn<bool>("atCommit");

    // Cut off before the save: its begin is refused.
    QTest::newRow("cut off before the save") << false;
    // Cut off while the save runs: its COMMIT cannot reach the others.
    QTest::newRow("cut off at the COMMIT") << true;
}

// The program's connection goes straight to node 3, which is cut off from
// the others (outside the primary component). A save is told in words that
// the server cannot take it now, stores nothing, and its connection is
// given up, so that the next save opens a new one; once the node is back,
// that save stores.
void TestGalera::cutOffNodeIsToldInWords()
{
    QFETCH(bool, atCommit);

    const QString isolate = QStringLiteral("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=%1'");
    // Asked without waiting for the cluster, which a cut-off node cannot.
    const QString statusName = QStringLiteral("galera-node3-status");
    {
        QSqlDatabase status = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), statusName);
        status.setHostName(m_nodes[3].host);
        status.setPort(m_nodes[3].port);
        status.setUserName(QStringLiteral("root"));
        status.setPassword(QStringLiteral("test"));
        QVERIFY(status.open());
    }
    const auto statusRemoved = qScopeGuard([&] {
        QSqlDatabase::database(statusName, false).close();
        QSqlDatabase::removeDatabase(statusName);
    });
    auto ready = [&]() {
        QSqlQuery query(QSqlDatabase::database(statusName, false));
        return query.exec(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                         "WHERE VARIABLE_NAME = 'WSREP_READY'"))
                && query.next()
            ? query.value(0).toString()
            : QString();
    };
    auto rejoined = qScopeGuard([&]() {
        QSqlQuery(QSqlDatabase::database(statusName, false)).exec(isolate.arg(0));
        QTRY_COMPARE_WITH_TIMEOUT(ready(), QStringLiteral("ON"), 60000);
        QVERIFY(waitForSync());
        QSqlDatabase::database().close();
        routeThroughProxy();
    });
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), m_nodes[3].host, m_nodes[3].port, Database,
                                             QStringLiteral("root"), QStringLiteral("test"), QString());
    // Kept open, as the program keeps it.
    QVERIFY(VSqlDatabase::database().open());
    const QString name = atCommit ? QStringLiteral("Cut off at the commit") : QStringLiteral("Cut off before");
    auto cutOff = [&]() {
        return QSqlQuery(QSqlDatabase::database(statusName, false)).exec(isolate.arg(1))
            && QTest::qWaitFor([&] { return ready() == QLatin1String("OFF"); }, 60000);
    };
    if (!atCommit)
        QVERIFY(cutOff());

    QStringList told;
    bool wasCutOff = !atCommit;
    auto save = [&]() {
        told.clear();
        VStoreAttempt attempt([&told](const QString& message) { told << message; });
        return attempt.run([&](VStoreAttempt& a) {
            QSqlQuery query(a.db());
            if (!query.exec(QStringLiteral("INSERT INTO sorvanite_genres (name) VALUES ('%1')").arg(name)))
                return a.fail(query.lastError().text());
            if (!wasCutOff)
                wasCutOff = cutOff();
            return true;
        });
    };
    QVERIFY(!save());
    QVERIFY(wasCutOff);
    QCOMPARE(told, QStringList{ VStoreAttempt::cannotServeText() });
    // Given up as a connection that cannot answer.
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());

    QVERIFY(QSqlQuery(QSqlDatabase::database(statusName, false)).exec(isolate.arg(0)));
    QTRY_COMPARE_WITH_TIMEOUT(ready(), QStringLiteral("ON"), 60000);
    QVERIFY(waitForSync());
    QVERIFY(save());
    QCOMPARE(told, QStringList());
    QVERIFY(waitForSync());
    QCOMPARE(scalar(1, QStringLiteral("SELECT COUNT(*) FROM sorvanite_genres WHERE name = '%1'").arg(name)).toInt(), 1);
}

// Node 3 is backed up as a plain dump does it: LOCK TABLES ... READ on a
// catalogue table, for a bounded time. Node 3 applies nothing more, flow
// control soon holds every commit of the cluster, and every node stays
// synced and in the proxy's use. The program stores media through the proxy
// on node 1 at the shipped timeouts until a save gets no answer: that save,
// and Save again while the lock holds, are told that the cluster waits for a
// node that cannot take in the changes, not that anything broke. Once the
// lock ends, Save again tells that the earlier save was stored, and every
// medium is there once on every node.
void TestGalera::backupNodeHoldsTheClusterIsToldInWords()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QVERIFY(waitForSync());
    QVERIFY(proxyToNodeOne(m_proxyAdmin));
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    routeThroughProxy();
    const QString title = QStringLiteral("Held by a backup node");

    HeldNode held;
    QVERIFY(held.start(m_nodes[3], false,
                       QStringLiteral("LOCK TABLES `%1`.sorvanite_materials READ").arg(Database)));
    auto released = qScopeGuard([&held] { held.release(); });

    // Each store commits at once until node 3's queue fills.
    QStringList told;
    std::unique_ptr<Medium> waiting;
    int storedFirst = 0;
    qint64 heldMs = 0;
    QElapsedTimer clock;
    for (int i = 0; i < 200 && !waiting; ++i) {
        auto medium = std::make_unique<Medium>();
        fillBook(*medium, m_type, m_manufacturer, m_genre, QStringLiteral("%1 %2").arg(title).arg(i));
        QSignalSpy errors(medium.get(), &VObject::error);
        clock.start();
        if (medium->store(true, true)) {
            ++storedFirst;
            continue;
        }
        heldMs = clock.elapsed();
        for (const QList<QVariant>& signal : qAsConst(errors))
            told << signal.value(0).toString();
        waiting = std::move(medium);
    }
    QVERIFY2(waiting, "no save was held");
    // What the cluster shows meanwhile (a status read waits for nothing).
    auto status = [this](int n, const QString& name) {
        QSqlQuery query(node(n));
        return query.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE '%1'").arg(name)) && query.next()
            ? query.value(1).toString()
            : QString();
    };
    const QString active = status(1, QStringLiteral("wsrep_flow_control_active"));
    const QString queue = status(3, QStringLiteral("wsrep_local_recv_queue"));
    const QString synced = status(3, QStringLiteral("wsrep_local_state_comment"));
    const QStringList states = { proxyState(m_proxyAdmin, 1), proxyState(m_proxyAdmin, 2), proxyState(m_proxyAdmin, 3) };
    QCOMPARE(told, QStringList{ VStoreAttempt::clusterWaitsText() });

    // Save again while the lock holds.
    QSignalSpy errors(waiting.get(), &VObject::error);
    QSignalSpy information(waiting.get(), &VObject::information);
    clock.start();
    QVERIFY(!waiting->store(true, true));
    const qint64 againMs = clock.elapsed();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), VStoreAttempt::clusterWaitsText());
    QCOMPARE(waiting->id(), 0u);

    held.release();
    errors.clear();
    information.clear();
    QVERIFY2(waiting->store(true, true), qPrintable(errors.value(0).value(0).toString()));
    QCOMPARE(information.value(0).value(0).toString(), VStoreAttempt::earlierStoredText());
    QVERIFY(waiting->id() != 0);
    addFigure(QStringLiteral("backup node under LOCK TABLES: %1 saves stored before flow control held the cluster;"
                             " the held save was told after %2 ms, Save again after %3 ms; meanwhile node 1's"
                             " wsrep_flow_control_active %4, node 3's receive queue %5 and state %6, the proxy's"
                             " nodes %7")
                  .arg(storedFirst)
                  .arg(heldMs)
                  .arg(againMs)
                  .arg(active, queue, synced, states.join(QLatin1Char('/'))));

    QVERIFY(waitForSync());
    for (int n = 1; n <= 3; ++n) {
        reopen(n);
        QCOMPARE(scalar(n, QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title LIKE '%1 %'").arg(title))
                     .toInt(),
                 storedFirst + 1);
        QCOMPARE(scalar(n, QStringLiteral("SELECT COUNT(DISTINCT title) FROM sorvanite_materials WHERE title LIKE '%1 %'")
                               .arg(title))
                     .toInt(),
                 storedFirst + 1);
    }
}

void TestGalera::startSetUp(QProcess& program, int n, const QString& database, qint64 at)
{
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--setup"), m_nodes[n].host, QString::number(m_nodes[n].port), database,
                    QString::number(at) });
}

bool TestGalera::prepareRace(const QString& database, bool older)
{
    if (!exec(1, QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(database)))
        return false;
    if (!older)
        return waitForSync();
    QProcess one;
    startSetUp(one, 1, database, 0);
    if (!one.waitForFinished(SorvTest::hangBound(120000))
        || !QJsonDocument::fromJson(one.readAllStandardOutput()).object().value(QStringLiteral("applied")).toBool())
        return false;
    for (const char* statement :
         { "ALTER TABLE `%1`.sorvanite_mintypes DROP INDEX uq_name",
           "UPDATE `%1`.dbmoduleversions SET version = 16 WHERE module = 'sorvanite'",
           "INSERT INTO `%1`.sorvanite_mintypes (id, name) VALUES (1010, 'ean'), (1011, 'Vinyl'), (1012, 'vinyl'), "
           "(1013, 'Vinyl ')" }) {
        if (!exec(1, QString::fromLatin1(statement).arg(database)))
            return false;
    }
    return waitForSync();
}

void TestGalera::setUpOnTwoNodesAtOnce_data()
{
    QTest::addColumn<bool>("older");
    QTest::newRow("a new catalogue") << false;
    QTest::newRow("a catalogue at version 16") << true;
}

// Two programs started at one moment on nodes 2 and 3 directly, each setting
// up the core as its set-up wizard does: the claim is a committed write that
// the cluster certifies, so exactly one enters; the other waits and finds the
// work done, or is refused and told the version the catalogue stands at. The
// catalogue is as one program leaves it, on every node, race after race.
void TestGalera::setUpOnTwoNodesAtOnce()
{
    if (!m_cluster)
        QSKIP("no cluster");
    QFETCH(bool, older);
    const int set = qEnvironmentVariableIntValue("SORVANITE_GALERA_RACES");
    const int races = set > 0 ? set : 5;
    // What the set-up names: the MIN types it renames, the loan states it adds.
    const QString names = older ? QStringLiteral("SELECT CONCAT(id, '|', name) FROM `%1`.sorvanite_mintypes ORDER BY id")
                                : QStringLiteral("SELECT CONCAT(id, '|', name) FROM `%1`.sorvanite_loanstati ORDER BY id");
    const QString entering = older ? QStringLiteral("Running update to version 17") : QStringLiteral("Creating table sorvanite_materials");

    // One program's outcome.
    const QString alone = QStringLiteral("sorvanite_race_alone");
    QVERIFY(prepareRace(alone, older));
    {
        QProcess one;
        startSetUp(one, 1, alone, 0);
        QVERIFY(one.waitForFinished(SorvTest::hangBound(120000)));
        const QJsonObject outcome = QJsonDocument::fromJson(one.readAllStandardOutput()).object();
        QVERIFY2(outcome.value(QStringLiteral("applied")).toBool(), qPrintable(outcome.value(QStringLiteral("error")).toString()));
    }
    QVERIFY(waitForSync());
    const QStringList expected = column(1, names.arg(alone));
    QVERIFY(!expected.isEmpty());

    int waited = 0;
    int refused = 0;
    qint64 longest = 0;
    for (int race = 0; race < races; ++race) {
        const QString database = QStringLiteral("sorvanite_race_%1").arg(race);
        QVERIFY(prepareRace(database, older));
        const qint64 at = QDateTime::currentMSecsSinceEpoch() + SorvTest::hangBound(1500);
        QProcess programs[2];
        startSetUp(programs[0], 2, database, at);
        startSetUp(programs[1], 3, database, at);
        int entered = 0;
        for (QProcess& program : programs) {
            QVERIFY(program.waitForFinished(SorvTest::hangBound(180000)));
            const QJsonObject outcome = QJsonDocument::fromJson(program.readAllStandardOutput()).object();
            const QStringList information = strings(outcome.value(QStringLiteral("information")));
            const QString error = outcome.value(QStringLiteral("error")).toString();
            entered += information.contains(entering) ? 1 : 0;
            longest = qMax(longest, qint64(outcome.value(QStringLiteral("ms")).toInt()));
            if (!outcome.value(QStringLiteral("applied")).toBool()) {
                // Refused while the other worked: told where the catalogue stands now.
                ++refused;
                QVERIFY2(error.contains(QLatin1String("being set up or updated by another program")), qPrintable(error));
                QVERIFY2(error.contains(QLatin1String("The database stands at version"))
                             || error.contains(QLatin1String("is not set up in it yet")),
                         qPrintable(error));
            } else if (!information.filter(QStringLiteral("has been setting up or updating")).isEmpty()) {
                ++waited;
            }
        }
        QCOMPARE(entered, 1);
        QVERIFY(waitForSync());
        for (int n = 1; n <= 3; ++n) {
            QCOMPARE(column(n, QStringLiteral("SELECT CONCAT(module, '=', version) FROM `%1`.dbmoduleversions").arg(database)),
                     QStringList{ "sorvanite=17" });
            QCOMPARE(column(n, names.arg(database)), expected);
            QCOMPARE(scalar(n, QStringLiteral("SELECT COUNT(*) FROM `%1`.sorvanite_loanstati").arg(database)).toInt(), 6);
        }
        QVERIFY(exec(1, QStringLiteral("DROP DATABASE `%1`").arg(database)));
    }
    QVERIFY(exec(1, QStringLiteral("DROP DATABASE `%1`").arg(alone)));
    addFigure(QStringLiteral("set-up on nodes 2 and 3 at once, %1: %2 races, one program entered in each; the other "
                             "waited in %3, was refused in %4; the longest took %5 ms; names as one program's")
                  .arg(older ? QStringLiteral("from version 16") : QStringLiteral("a new catalogue"))
                  .arg(races)
                  .arg(waited)
                  .arg(refused)
                  .arg(longest));
}

void TestGalera::cleanupTestCase()
{
    m_alice.stop();
    m_bob.stop();
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    m_relay.reset();
    if (!m_figures.isEmpty()) {
        addFigure(QStringLiteral("stores that reported a conflict: %1 (%2 of them unintended); stores that reported"
                                 " success and left nothing: %3")
                      .arg(m_conflictsReported)
                      .arg(m_storesFailed)
                      .arg(m_storesLost));
        for (const QString& figure : qAsConst(m_figures))
            qInfo("%s", qPrintable(figure));
    }
    for (int n = 1; n <= 3; ++n) {
        QSqlDatabase::database(connectionName(n), false).close();
        QSqlDatabase::removeDatabase(connectionName(n));
    }
}

// A program of its own for setUpOnTwoNodesAtOnce: the core set up as the
// set-up wizard does, as root on one node, from the moment `at` (ms since the
// epoch) on; the outcome as JSON on standard output.
int setUpAsAProgram(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SorvTest::RuntimeTree tree;
    SorvTest::RuntimeTree::ChdirScope inTree(tree);
    QSqlDatabase def = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
    def.setHostName(QString::fromLocal8Bit(argv[2]));
    def.setPort(QByteArray(argv[3]).toInt());
    def.setDatabaseName(QString::fromLocal8Bit(argv[4]));
    def.setUserName(QStringLiteral("root"));
    def.setPassword(QStringLiteral("test"));
    QString error;
    bool applied = false;
    QStringList information;
    qint64 ms = 0;
    {
        VSqlDatabase::LongStatements longer;
        DBInit schema(nullptr, QString(), QString(), QString(), QString(), QString());
        schema.version();
        const qint64 wait = QByteArray(argv[5]).toLongLong() - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        QElapsedTimer took;
        took.start();
        applied = schema.apply(error);
        ms = took.elapsed();
        information = schema.information();
    }
    const QJsonObject outcome{ { QStringLiteral("applied"), applied },
                               { QStringLiteral("error"), error },
                               { QStringLiteral("information"), QJsonArray::fromStringList(information) },
                               { QStringLiteral("ms"), ms } };
    QTextStream(stdout) << QJsonDocument(outcome).toJson(QJsonDocument::Compact);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--worker") == 0)
        return GaleraWorker::run(argc, argv);
    if (argc > 5 && qstrcmp(argv[1], "--setup") == 0)
        return setUpAsAProgram(argc, argv);
    QApplication app(argc, argv);
    TestGalera test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_galera.moc"
