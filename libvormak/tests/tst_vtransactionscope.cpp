// The transaction scope on the private server: what it commits, what it
// takes back, and a transaction the server gave up before the commit.

#include "testdatabase.h"

#include "vsqldatabase.h"
#include "vtransactionscope.h"

#include <QSqlQuery>
#include <QTest>

class TestVTransactionScope : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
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

QTEST_MAIN(TestVTransactionScope)
#include "tst_vtransactionscope.moc"
