// One store attempt on the private server, failed at each point where a store
// can fail: what is told, what stays in the database, how often the store ran
// and whether what a try handed out was given back.

#include "testdatabase.h"

#include "vconnectionscope.h"
#include "vsqldatabase.h"
#include "vstoreattempt.h"
#include "vtransactionscope.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

// How a try is disturbed besides the trigger on the link table.
enum class Sabotage {
    None,
    FailedCommit,      // the commit fails (test switch)
    ServerEndsOnce,    // the server gives the transaction up before the commit, on the first try
    ServerEndsAlways,  // ... on every try
    KillConnection,    // the try's session is killed during a step
};

const QString LinkStep = QStringLiteral("link: ");
const QString OuterStep = QStringLiteral("outer step failed");
const QString CommitFailed = QStringLiteral("commit failed");
const QString RollbackFailed = QStringLiteral("rollback failed");

}

Q_DECLARE_METATYPE(Sabotage)
Q_DECLARE_METATYPE(VTransactionScope::CommitMode)

class TestVStoreAttempt : public QObject
{
    Q_OBJECT

private slots:
    void failurePoints_data();
    void failurePoints();
    void namedConnection();

private:
    // A trigger on the link table that fails its first `failures` inserts
    // (every one when negative) with the given SQLSTATE and error number.
    bool refuseLinks(SorvTest::TestDatabase& db, int failures, const QString& state, int errorNumber);
};

bool TestVStoreAttempt::refuseLinks(SorvTest::TestDatabase& db, int failures, const QString& state, int errorNumber)
{
    if (failures == 0)
        return true;
    const QString when = failures < 0 ? QStringLiteral("TRUE")
                                      : QStringLiteral("(SELECT COUNT(*) FROM tries) <= %1").arg(failures);
    return db.exec(QStringLiteral("CREATE TRIGGER refuse_link BEFORE INSERT ON link FOR EACH ROW BEGIN "
                                  "INSERT INTO tries VALUES (1); "
                                  "IF %1 THEN SIGNAL SQLSTATE '%2' SET MYSQL_ERRNO = %3, "
                                  "MESSAGE_TEXT = 'refused'; END IF; END")
                       .arg(when, state)
                       .arg(errorNumber));
}

void TestVStoreAttempt::failurePoints_data()
{
    QTest::addColumn<VTransactionScope::CommitMode>("mode");
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<bool>("nested");     // inside an outer attempt's transaction, without one of its own
    QTest::addColumn<int>("failures");    // of the link insert; negative: every try
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<Sabotage>("sabotage");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("tries");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<int>("rows");        // medium rows left
    QTest::addColumn<bool>("givenBack");  // what the try handed out is taken back

    const auto rollBack = VTransactionScope::RollBackFailedCommit;
    const auto keep = VTransactionScope::KeepFailedCommit;
    const QStringList none;
    const QStringList refused { LinkStep + QStringLiteral("refused") };

    QTest::newRow("stored") << rollBack << true << false << 0 << 0 << Sabotage::None << true << 1 << none << 1 << false;
    QTest::newRow("step fails") << rollBack << true << false << 1 << 1644 << Sabotage::None << false << 1 << refused << 0
                                << true;
    QTest::newRow("step fails without a transaction")
        << rollBack << false << false << 1 << 1644 << Sabotage::None << false << 1 << refused << 1 << false;
    QTest::newRow("deadlock, then stored") << rollBack << true << false << 1 << 1213 << Sabotage::None << true << 2
                                           << none << 1 << false;
    QTest::newRow("lock wait timeout, then stored")
        << rollBack << true << false << 2 << 1205 << Sabotage::None << true << 3 << none << 1 << false;
    QTest::newRow("deadlock on the last try")
        << rollBack << true << false << -1 << 1213 << Sabotage::None << false << 3 << refused << 0 << true;
    // A deadlock without a transaction took nothing back: running again
    // would write the same rows twice.
    QTest::newRow("deadlock without a transaction")
        << rollBack << false << false << 1 << 1213 << Sabotage::None << false << 1 << refused << 1 << false;
    QTest::newRow("commit fails") << rollBack << true << false << 0 << 0 << Sabotage::FailedCommit << false << 1
                                  << QStringList { CommitFailed } << 0 << true;
    // The caller keeps what a failed commit handed out; only the failure is told.
    QTest::newRow("commit fails, kept") << keep << true << false << 0 << 0 << Sabotage::FailedCommit << false << 1
                                        << QStringList { CommitFailed } << 0 << false;
    QTest::newRow("commit meets a concurrent writer, then stored")
        << keep << true << false << 0 << 0 << Sabotage::ServerEndsOnce << true << 2 << none << 1 << false;
    QTest::newRow("commit meets a concurrent writer on every try")
        << keep << true << false << 0 << 0 << Sabotage::ServerEndsAlways << false << 3 << QStringList { CommitFailed }
        << 0 << true;
    // The inner step says nothing of a try the outer store repeats.
    QTest::newRow("nested, repeated by the outer store")
        << rollBack << false << true << 1 << 1213 << Sabotage::None << true << 2 << none << 1 << false;
    QTest::newRow("nested, on the outer store's last try")
        << rollBack << false << true << -1 << 1213 << Sabotage::None << false << 3
        << QStringList { LinkStep + QStringLiteral("refused"), OuterStep } << 0 << true;
    QTest::newRow("nested, other error") << rollBack << false << true << 1 << 1644 << Sabotage::None << false << 1
                                         << QStringList { LinkStep + QStringLiteral("refused"), OuterStep } << 0 << true;
    // The server rolled the transaction back with the session: the loss is
    // told, never a failed rollback.
    QTest::newRow("connection lost") << rollBack << true << false << 0 << 0 << Sabotage::KillConnection << false << 1
                                     << QStringList { VStoreAttempt::connectionLostText() } << 0 << true;
    QTest::newRow("connection lost, nested") << rollBack << false << true << 0 << 0 << Sabotage::KillConnection
                                             << false << 1 << QStringList { VStoreAttempt::connectionLostText() } << 0
                                             << true;
}

void TestVStoreAttempt::failurePoints()
{
    QFETCH(VTransactionScope::CommitMode, mode);
    QFETCH(bool, transaction);
    QFETCH(bool, nested);
    QFETCH(int, failures);
    QFETCH(int, errorNumber);
    QFETCH(Sabotage, sabotage);
    QFETCH(bool, stored);
    QFETCH(int, tries);
    QFETCH(QStringList, told);
    QFETCH(int, rows);
    QFETCH(bool, givenBack);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE medium (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB")));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE link (mediumId INT) ENGINE=InnoDB")));
    // Counts the link inserts; no rollback undoes it.
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE tries (n INT) ENGINE=Aria")));
    QVERIFY(refuseLinks(db, failures, errorNumber == 1644 ? QStringLiteral("45000")
                                                          : (errorNumber == 1213 ? QStringLiteral("40001")
                                                                                 : QStringLiteral("HY000")),
                        errorNumber));

    // What a store hands out while it runs, as a medium gets its row's id.
    unsigned handedOut = 0;
    int runs = 0;
    QStringList reported;
    auto report = [&reported](const QString& message) { reported << message; };
    auto snapshot = [&handedOut]() {
        const unsigned before = handedOut;
        return [&handedOut, before]() { handedOut = before; };
    };

    auto writeMedium = [&](VStoreAttempt& a) {
        ++runs;
        if (!a.open())
            return false;
        a.begin(transaction);
        QSqlQuery query(a.db());
        if (!query.exec(QStringLiteral("INSERT INTO medium VALUES ()")))
            return a.fail(QStringLiteral("medium: ") + query.lastError().databaseText());
        handedOut = query.lastInsertId().toUInt();
        if (sabotage == Sabotage::KillConnection) {
            const bool known = query.exec(QStringLiteral("SELECT CONNECTION_ID()")) && query.first();
            if (!known || !query.exec(QStringLiteral("KILL ") + query.value(0).toString()))
                return a.fail(LinkStep + query.lastError().databaseText());
        }
        if (!query.exec(QStringLiteral("INSERT INTO link VALUES (%1)").arg(handedOut)))
            return a.fail(LinkStep + query.lastError().databaseText());
        // The server ends a transaction that lost a deadlock or a cluster's
        // certification on its own; the try goes on unaware of it.
        if (sabotage == Sabotage::ServerEndsAlways || (sabotage == Sabotage::ServerEndsOnce && runs == 1))
            query.exec(QStringLiteral("ROLLBACK"));
        return true;
    };

    VTransactionScope::failCommitsForTesting(sabotage == Sabotage::FailedCommit);
    bool result = false;
    if (!nested) {
        VStoreAttempt attempt(report, mode);
        attempt.setSnapshot(snapshot);
        attempt.setRollbackFailedText(RollbackFailed);
        attempt.setCommitFailedText(CommitFailed);
        result = attempt.run(writeMedium);
    } else {
        VStoreAttempt outer(report, mode);
        outer.setSnapshot(snapshot);
        outer.setRollbackFailedText(RollbackFailed);
        outer.setCommitFailedText(CommitFailed);
        result = outer.run([&](VStoreAttempt& a) {
            a.begin(true);
            VStoreAttempt inner(report, mode);
            inner.setSnapshot(snapshot);
            inner.setRollbackFailedText(RollbackFailed);
            if (!inner.run(writeMedium))
                return a.fail(QString(), OuterStep);
            return true;
        });
    }
    VTransactionScope::failCommitsForTesting(false);

    QCOMPARE(result, stored);
    QCOMPARE(runs, tries);
    QCOMPARE(reported, told);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), rows);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM link")).toInt(), stored ? 1 : 0);
    if (stored)
        QCOMPARE(handedOut, db.scalar(QStringLiteral("SELECT id FROM medium")).toUInt());
    else if (givenBack)
        QCOMPARE(handedOut, 0u);
    else
        QVERIFY(handedOut != 0);
    // The attempt leaves the connection as it found it.
    QVERIFY(!VSqlDatabase::database().isOpen());
}

// A store on a connection of its own, as a worker thread has, runs and runs
// again there, and leaves the default connection as it was.
void TestVStoreAttempt::namedConnection()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE medium (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB")));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE link (mediumId INT) ENGINE=InnoDB")));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE tries (n INT) ENGINE=Aria")));
    QVERIFY(refuseLinks(db, 1, QStringLiteral("40001"), 1213));

    const QString name = QStringLiteral("own-connection");
    {
        QSqlDatabase own = QSqlDatabase::cloneDatabase(QLatin1String(QSqlDatabase::defaultConnection), name);
        QVERIFY(own.open());
        VSqlDatabase::database().close();

        int runs = 0;
        QStringList told;
        QStringList used;
        VStoreAttempt attempt([&told](const QString& message) { told << message; });
        attempt.setConnectionName(name);
        const bool stored = attempt.run([&](VStoreAttempt& a) {
            ++runs;
            if (!a.open())
                return false;
            used << a.db().connectionName();
            a.begin(true);
            QSqlQuery query(a.db());
            if (!query.exec(QStringLiteral("INSERT INTO medium VALUES ()")))
                return a.fail(QStringLiteral("medium: ") + query.lastError().databaseText());
            if (!query.exec(QStringLiteral("INSERT INTO link VALUES (%1)").arg(query.lastInsertId().toUInt())))
                return a.fail(LinkStep + query.lastError().databaseText());
            return true;
        });
        QVERIFY(stored);
        QCOMPARE(runs, 2);
        QCOMPARE(used, (QStringList{ name, name }));
        QCOMPARE(told, QStringList());
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), 1);
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM link")).toInt(), 1);
        // The owner's open connection stays open; the default one stays closed.
        QVERIFY(own.isOpen());
        QVERIFY(!VSqlDatabase::database().isOpen());
        own.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QTEST_GUILESS_MAIN(TestVStoreAttempt)
#include "tst_vstoreattempt.moc"
