// The transaction scope on the private server: what it commits, what it
// takes back, a transaction the server gave up before the commit, and the
// isolation a store runs under however its session was opened.

#include "testdatabase.h"

#include "vsqldatabase.h"
#include "vtransactionscope.h"
#include "vunsurecommit.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

class TestVTransactionScope : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void storeReadsCommitted_data();
    void storeReadsCommitted();
};

void TestVTransactionScope::outcome_data()
{
    QTest::addColumn<bool>("begin");
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("endedByServer");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("concurrentWriter");

    QTest::newRow("committed") << true << true << false << true << 1 << false;
    QTest::newRow("left without commit") << true << false << false << true << 0 << false;
    QTest::newRow("not asked for") << false << false << false << true << 1 << false;
    // Statements after the end ran on their own; the store must not count
    // as done, and it is the kind of failure another try may mend.
    QTest::newRow("ended by the server") << true << true << true << false << 1 << true;
}

void TestVTransactionScope::outcome()
{
    QFETCH(bool, begin);
    QFETCH(bool, commit);
    QFETCH(bool, endedByServer);
    QFETCH(bool, committed);
    QFETCH(int, rows);
    QFETCH(bool, concurrentWriter);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")));
    QSqlDatabase connection = VSqlDatabase::database();
    QVERIFY(connection.isOpen() || VSqlDatabase::openConnection(connection));
    {
        VTransactionScope scope(connection, begin);
        QCOMPARE(scope.active(), begin);
        QSqlQuery query(connection);
        if (endedByServer)
            QVERIFY(query.exec(QStringLiteral("COMMIT")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        if (commit)
            QCOMPARE(scope.commit(), committed);
        QCOMPARE(scope.metConcurrentWriter(), concurrentWriter);
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), rows);
}

namespace {

QVariant connectionId(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT CONNECTION_ID()")) && query.next() ? query.value(0) : QVariant();
}

}

// How the store's session came to be.
enum class Session { Opened, ReopenedByProgram, ReconnectedByLibrary, OpenedByQt };
Q_DECLARE_METATYPE(Session)

void TestVTransactionScope::storeReadsCommitted_data()
{
    QTest::addColumn<Session>("session");

    QTest::newRow("opened") << Session::Opened;
    // The session was killed between two operations.
    QTest::newRow("killed, opened again by the program") << Session::ReopenedByProgram;
    QTest::newRow("killed, opened again by the client library") << Session::ReconnectedByLibrary;
    QTest::newRow("opened by Qt itself") << Session::OpenedByQt;
}

// A store's locking read past the table's last row must leave another
// user's new row free: under repeatable read it would lock the gap up to
// the end of the table, and the other insert would wait for the store.
void TestVTransactionScope::storeReadsCommitted()
{
    QFETCH(Session, session);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(VUnsureCommit::createMarkTableStatement()));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
    QSqlDatabase connection = VSqlDatabase::database();
    if (session == Session::ReconnectedByLibrary)
        connection.setConnectOptions(connection.connectOptions() + QStringLiteral(";MYSQL_OPT_RECONNECT=1"));
    if (session == Session::OpenedByQt)
        QVERIFY(connection.open());
    else
        QVERIFY(VSqlDatabase::openConnection(connection));
    const QVariant killed = connectionId(connection);
    QVERIFY(killed.isValid());

    if (session == Session::ReopenedByProgram || session == Session::ReconnectedByLibrary) {
        QVERIFY(db.exec(QStringLiteral("KILL CONNECTION %1").arg(killed.toULongLong())));
        QTRY_VERIFY_WITH_TIMEOUT(VSqlDatabase::sessionLost(connection), 10000);
        if (session == Session::ReopenedByProgram) {
            connection = VSqlDatabase::database();
        } else {
            // The first statement meets the lost session; the library
            // connects again for the next one.
            QSqlQuery(connection).exec(QStringLiteral("SELECT 1"));
        }
        QVERIFY(connection.isOpen());
        const QVariant now = connectionId(connection);
        QVERIFY2(now.isValid() && now != killed, qPrintable(connection.lastError().text()));
    }

    VTransactionScope scope(connection, true, VTransactionScope::RollBackFailedCommit, VUnsureCommit::newMark());
    QVERIFY2(scope.active(), qPrintable(scope.beginError().text()));
    QSqlQuery query(connection);
    QVERIFY(query.exec(QStringLiteral("SELECT @@tx_isolation")) && query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("READ-COMMITTED"));
    QVERIFY(query.exec(QStringLiteral("SELECT id FROM t WHERE id >= 1 FOR UPDATE")) && query.next());
    QString error;
    QVERIFY2(db.exec(QStringLiteral("SET STATEMENT innodb_lock_wait_timeout = 1 FOR INSERT INTO t VALUES (2)"), &error),
             qPrintable(error));
    QVERIFY(query.exec(QStringLiteral("INSERT INTO t VALUES (3)")));
    QVERIFY(scope.commit());
    QCOMPARE(db.column(QStringLiteral("SELECT id FROM t ORDER BY id")),
             QStringList({ QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
}

QTEST_MAIN(TestVTransactionScope)
#include "tst_vtransactionscope.moc"
