// One store attempt on the private server, failed at each point where a store
// can fail: what is told, what stays in the database, how often the store ran
// and whether what a try handed out was given back.

#include "commitproxy.h"
#include "testdatabase.h"

#include "vconnectionscope.h"
#include "vsqldatabase.h"
#include "vstoreattempt.h"
#include "vtransactionscope.h"
#include "vunsurecommit.h"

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

// The server's error numbers a refused link insert raises.
const int Refused = 1644;  // an error of its own (SIGNAL)
const int Deadlock = 1213;
const int LockWait = 1205;

// How one store runs and what disturbs it.
struct Setup
{
    VTransactionScope::CommitMode mode = VTransactionScope::RollBackFailedCommit;
    bool transaction = true;
    // Inside an outer attempt's transaction, without one of its own.
    bool nested = false;
    // Link inserts refused, with errorNumber; negative: every try.
    int failures = 0;
    int errorNumber = 0;
    Sabotage sabotage = Sabotage::None;

    Setup& keepingFailedCommit()
    {
        mode = VTransactionScope::KeepFailedCommit;
        return *this;
    }
    Setup& withoutTransaction()
    {
        transaction = false;
        return *this;
    }
    Setup& insideOuterStore()
    {
        nested = true;
        transaction = false;
        return *this;
    }
    Setup& linkRefused(int times, int number)
    {
        failures = times;
        errorNumber = number;
        return *this;
    }
    Setup& disturbed(Sabotage how)
    {
        sabotage = how;
        return *this;
    }
};

// What the store comes to.
struct Outcome
{
    bool stored = false;
    int tries = 1;
    QStringList told;
    // Medium rows left.
    int rows = 0;
    // Whether what the try handed out is taken back.
    bool givenBack = false;

    static Outcome storedAfter(int tries)
    {
        Outcome outcome;
        outcome.stored = true;
        outcome.tries = tries;
        outcome.rows = 1;
        return outcome;
    }
    // Failed and taken back whole.
    static Outcome failed(const QStringList& told, int tries = 1)
    {
        Outcome outcome;
        outcome.tries = tries;
        outcome.told = told;
        outcome.givenBack = true;
        return outcome;
    }
    // Without a transaction what ran stays, and so does what it handed out.
    Outcome& rowsStay()
    {
        rows = 1;
        givenBack = false;
        return *this;
    }
};

}

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Outcome)

class TestVStoreAttempt : public QObject
{
    Q_OBJECT

private slots:
    void failurePoints_data();
    void failurePoints();
    void namedConnection();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void oldMarksAreTakenAway();
    void backlogOfOldMarksIsTakenAway();

private:
    // A store of one medium row on the default connection.
    static bool storeOnce();
    bool createTables(SorvTest::TestDatabase& db);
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

// The link table counts its inserts in tries, which no rollback undoes.
bool TestVStoreAttempt::createTables(SorvTest::TestDatabase& db)
{
    return db.exec(QStringLiteral("CREATE TABLE medium (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB"))
        && db.exec(QStringLiteral("CREATE TABLE link (mediumId INT) ENGINE=InnoDB"))
        && db.exec(QStringLiteral("CREATE TABLE tries (n INT) ENGINE=Aria"))
        && db.exec(VUnsureCommit::createMarkTableStatement());
}

void TestVStoreAttempt::failurePoints_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Outcome>("outcome");

    const QStringList refused{ LinkStep + QStringLiteral("refused") };

    QTest::newRow("stored") << Setup() << Outcome::storedAfter(1);
    QTest::newRow("step fails") << Setup().linkRefused(1, Refused) << Outcome::failed(refused);
    QTest::newRow("step fails without a transaction")
        << Setup().withoutTransaction().linkRefused(1, Refused) << Outcome::failed(refused).rowsStay();
    QTest::newRow("deadlock, then stored") << Setup().linkRefused(1, Deadlock) << Outcome::storedAfter(2);
    QTest::newRow("lock wait timeout, then stored") << Setup().linkRefused(2, LockWait) << Outcome::storedAfter(3);
    QTest::newRow("deadlock on the last try") << Setup().linkRefused(-1, Deadlock) << Outcome::failed(refused, 3);
    // A deadlock without a transaction took nothing back: running again
    // would write the same rows twice.
    QTest::newRow("deadlock without a transaction")
        << Setup().withoutTransaction().linkRefused(1, Deadlock) << Outcome::failed(refused).rowsStay();
    QTest::newRow("commit fails") << Setup().disturbed(Sabotage::FailedCommit) << Outcome::failed({ CommitFailed });
    // No rollback is sent, but what the failed commit handed out goes back:
    // it names nothing stored.
    QTest::newRow("commit fails, kept") << Setup().keepingFailedCommit().disturbed(Sabotage::FailedCommit)
                                        << Outcome::failed({ CommitFailed });
    QTest::newRow("commit meets a concurrent writer, then stored")
        << Setup().keepingFailedCommit().disturbed(Sabotage::ServerEndsOnce) << Outcome::storedAfter(2);
    QTest::newRow("commit meets a concurrent writer on every try")
        << Setup().keepingFailedCommit().disturbed(Sabotage::ServerEndsAlways) << Outcome::failed({ CommitFailed }, 3);
    // The inner step says nothing of a try the outer store repeats.
    QTest::newRow("nested, repeated by the outer store")
        << Setup().insideOuterStore().linkRefused(1, Deadlock) << Outcome::storedAfter(2);
    QTest::newRow("nested, on the outer store's last try")
        << Setup().insideOuterStore().linkRefused(-1, Deadlock) << Outcome::failed(refused + QStringList{ OuterStep }, 3);
    QTest::newRow("nested, other error")
        << Setup().insideOuterStore().linkRefused(1, Refused) << Outcome::failed(refused + QStringList{ OuterStep });
    // The server rolled the transaction back with the session: the loss is
    // told, never a failed rollback.
    QTest::newRow("connection lost")
        << Setup().disturbed(Sabotage::KillConnection) << Outcome::failed({ VStoreAttempt::connectionLostText() });
    QTest::newRow("connection lost, nested") << Setup().insideOuterStore().disturbed(Sabotage::KillConnection)
                                             << Outcome::failed({ VStoreAttempt::connectionLostText() });
}

void TestVStoreAttempt::failurePoints()
{
    QFETCH(Setup, setup);
    QFETCH(Outcome, outcome);
    const VTransactionScope::CommitMode mode = setup.mode;
    const bool transaction = setup.transaction;
    const bool nested = setup.nested;
    const int failures = setup.failures;
    const int errorNumber = setup.errorNumber;
    const Sabotage sabotage = setup.sabotage;
    const bool stored = outcome.stored;
    const int tries = outcome.tries;
    const QStringList told = outcome.told;
    const int rows = outcome.rows;
    const bool givenBack = outcome.givenBack;

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    QVERIFY(refuseLinks(db, failures, errorNumber == Refused ? QStringLiteral("45000")
                                                             : (errorNumber == Deadlock ? QStringLiteral("40001")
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
        if (!a.start(transaction))
            return false;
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
            if (!a.start())
                return false;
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
    QVERIFY(createTables(db));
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
            if (!a.start())
                return false;
            used << a.db().connectionName();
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

void TestVStoreAttempt::commitAnswerLost_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("holder");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("informed");

    const int dropAnswer = SorvTest::CommitProxy::DropAnswer;
    const int dropCommit = SorvTest::CommitProxy::DropCommit;
    const QStringList none;
    QTest::newRow("answer cut off") << dropAnswer << true << true << none
                                    << QStringList { VStoreAttempt::storedAfterAllText() };
    QTest::newRow("commit cut off") << dropCommit << true << false
                                    << QStringList { VStoreAttempt::connectionLostText() } << none;
    // Asked at once all the same, without anything that holds the store.
    QTest::newRow("answer cut off, no holder") << dropAnswer << false << true << none
                                               << QStringList { VStoreAttempt::storedAfterAllText() };
    QTest::newRow("commit cut off, no holder") << dropCommit << false << false
                                               << QStringList { VStoreAttempt::connectionLostText() } << none;
}

// The server's answer to the commit is lost, and another session meanwhile
// stores a row under the very id this store's insert had: only the store's
// own mark tells whether it was stored. What the store handed out is given
// once it proves stored; saved again, it is stored once.
void TestVStoreAttempt::commitAnswerLost()
{
    QFETCH(int, fault);
    QFETCH(bool, holder);
    QFETCH(bool, stored);
    QFETCH(QStringList, told);
    QFETCH(QStringList, informed);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE other (id INT PRIMARY KEY, mediumId INT) ENGINE=InnoDB")));
    SorvTest::ProxiedDefaultConnection proxied(db);
    QString error;
    QVERIFY2(proxied.start(&error), qPrintable(error));

    unsigned handedOut = 0;
    QStringList reported;
    QStringList information;
    VUnsureCommit unsure;
    auto store = [&]() {
        VStoreAttempt attempt([&reported](const QString& message) { reported << message; }, holder ? &unsure : nullptr,
                              [&information](const QString& message) { information << message; });
        attempt.setSnapshot([&handedOut]() {
            const unsigned before = handedOut;
            return [&handedOut, before]() { handedOut = before; };
        });
        return attempt.run([&](VStoreAttempt& a) {
            if (!a.start())
                return false;
            QSqlQuery query(a.db());
            if (handedOut == 0) {
                if (!query.exec(QStringLiteral("INSERT INTO medium VALUES ()")))
                    return a.fail(query.lastError().databaseText());
                handedOut = query.lastInsertId().toUInt();
            }
            if (!query.exec(QStringLiteral("INSERT INTO link VALUES (%1)").arg(handedOut)))
                return a.fail(query.lastError().databaseText());
            return true;
        });
    };

    // The other session's row bears the id the store inserted, as the
    // server may hand it out again after a crash.
    proxied.proxy().spoilNextCommit(SorvTest::CommitProxy::Fault(fault), 0, [&]() {
        db.exec(QStringLiteral("INSERT INTO other VALUES ((SELECT COALESCE(MAX(id), 0) + 1 FROM medium), 0)"));
    });
    QCOMPARE(store(), stored);
    QCOMPARE(reported, told);
    QCOMPARE(information, informed);
    QVERIFY(!unsure.pending());
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), stored ? 1 : 0);
    if (stored)
        QCOMPARE(handedOut, db.scalar(QStringLiteral("SELECT id FROM medium")).toUInt());
    else
        QCOMPARE(handedOut, 0u);

    reported.clear();
    information.clear();
    QVERIFY(store());
    QCOMPARE(reported, QStringList());
    QCOMPARE(information, QStringList());
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM link")).toInt(), stored ? 2 : 1);
}

bool TestVStoreAttempt::storeOnce()
{
    VStoreAttempt attempt([](const QString& message) { QFAIL(qPrintable(message)); });
    return attempt.run([](VStoreAttempt& a) {
        if (!a.start())
            return false;
        QSqlQuery query(a.db());
        return query.exec(QStringLiteral("INSERT INTO medium VALUES ()")) || a.fail(QStringLiteral("insert"));
    });
}

// Each store writes a mark. Marks a week old, whoever wrote them, are taken
// away before the first store of each session of a connection; younger ones
// may still settle a lost answer and stay.
void TestVStoreAttempt::oldMarksAreTakenAway()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    const QString marks = VUnsureCommit::markTable();
    auto addMark = [&](const char* mark, int daysOld) {
        return db.exec(QStringLiteral("INSERT INTO %1 (mark, made) VALUES ('%2', NOW() - INTERVAL %3 DAY)")
                           .arg(marks, QLatin1String(mark))
                           .arg(daysOld));
    };
    auto left = [&] {
        return db.scalar(QStringLiteral("SELECT GROUP_CONCAT(mark ORDER BY mark) FROM %1 WHERE LENGTH(mark) < 32")
                             .arg(marks))
            .toString();
    };
    QVERIFY(addMark("old-a", 8) && addMark("old-b", 30) && addMark("young", 6));

    // Kept open, as the program keeps it.
    QVERIFY(VSqlDatabase::database().open());
    QVERIFY(storeOnce());
    QCOMPARE(left(), QStringLiteral("young"));
    // Once a session: a mark that turns old meanwhile waits for the next one.
    QVERIFY(addMark("old-c", 9));
    QVERIFY(storeOnce());
    QCOMPARE(left(), QStringLiteral("old-c,young"));
    // Another user's store within its transaction holds its mark: the
    // next session's look for old marks does not wait for it.
    QSqlDatabase other = QSqlDatabase::cloneDatabase(db.admin(), QStringLiteral("running store"));
    QVERIFY(other.open() && other.transaction());
    QVERIFY(QSqlQuery(other).exec(QStringLiteral("INSERT INTO %1 (mark) VALUES ('running')").arg(marks)));
    VSqlDatabase::database().close();
    QVERIFY(VSqlDatabase::database().open());
    QVERIFY(storeOnce());
    QCOMPARE(left(), QStringLiteral("young"));
    QVERIFY(other.rollback());
    other.close();
    // Every store's own mark stays for the week.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE LENGTH(mark) = 32").arg(marks)).toInt(), 3);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), 3);
}

// A week with more stores than one session's first look takes away leaves
// a backlog: the session's later stores take it away too, a chunk at a time
// and more than they add, while no store pays for a look of its own; a mark
// younger than a week stays however many old ones go.
void TestVStoreAttempt::backlogOfOldMarksIsTakenAway()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    const QString marks = VUnsureCommit::markTable();
    const int chunk = VUnsureCommit::SweepChunk;
    const int every = VUnsureCommit::SweepEvery;
    const int backlog = 2 * chunk + chunk / 2;
    const int young = 300;
    // Just old, and just young, by the server's clock.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 (mark, made) SELECT MD5(CONCAT('old', seq)), "
                                   "NOW() - INTERVAL %2 DAY - INTERVAL 1 HOUR FROM seq_1_to_%3")
                        .arg(marks)
                        .arg(VUnsureCommit::MarkLifetimeDays)
                        .arg(backlog)));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 (mark, made) SELECT MD5(CONCAT('young', seq)), "
                                   "NOW() - INTERVAL %2 DAY + INTERVAL 1 HOUR FROM seq_1_to_%3")
                        .arg(marks)
                        .arg(VUnsureCommit::MarkLifetimeDays)
                        .arg(young)));
    auto count = [&](const char* when) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                             .arg(marks, QString::fromLatin1(when).arg(VUnsureCommit::MarkLifetimeDays)))
            .toInt();
    };
    const char* const oldOnes = "made < NOW() - INTERVAL %1 DAY";
    const char* const youngOnes = "made >= NOW() - INTERVAL %1 DAY AND made < NOW() - INTERVAL 1 HOUR";
    QCOMPARE(count(oldOnes), backlog);

    QVERIFY(VSqlDatabase::database().open());
    int stores = 0;
    int left = backlog;
    while (left > 0) {
        QVERIFY(storeOnce());
        ++stores;
        // The first store of the session takes a chunk, and so does every
        // `every`-th after it while the chunks come back full.
        const int expected = qMax(0, backlog - chunk * (1 + (stores - 1) / every));
        left = count(oldOnes);
        QCOMPARE(left, expected);
        QCOMPARE(count(youngOnes), young);
        QVERIFY2(stores <= 2 * every + 1, "the backlog outlasts the stores");
    }
    // Gone faster than the session added marks of its own, which all stay.
    QVERIFY(backlog > 2 * stores);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE made > NOW() - INTERVAL 1 HOUR").arg(marks)).toInt(),
             stores);
    // With the backlog gone, the session's stores look no more.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 (mark, made) VALUES ('late', NOW() - INTERVAL 30 DAY)").arg(marks)));
    for (int i = 0; i < every + 1; ++i)
        QVERIFY(storeOnce());
    QCOMPARE(count(oldOnes), 1);
}

QTEST_GUILESS_MAIN(TestVStoreAttempt)
#include "tst_vstoreattempt.moc"
