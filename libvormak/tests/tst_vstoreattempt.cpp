// One store attempt on the private server, failed at each point where a store
// can fail: what is told, what stays in the database, how often the store ran
// and whether what a try handed out was given back.

#include "commitproxy.h"
#include "hangbound.h"
#include "privateserver.h"
#include "testdatabase.h"

#include "vconnectionscope.h"
#include "vsqldatabase.h"
#include "vstoreattempt.h"
#include "vtransactionscope.h"
#include "vunsurecommit.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <csignal>

namespace {

// Where the settle finds the session a store ran in: on its own server, on
// one at another address, or on another instance that looks the same.
enum ServerSeen { SameServer, OtherAddress, LookAlike };

// How a try is disturbed besides the trigger on the link table.
enum class Sabotage {
    None,
    FailedCommit,      // the commit fails (test switch)
    ServerEndsOnce,    // the server gives the transaction up before the commit, on the first try
    ServerEndsAlways,  // ... on every try
    KillConnection,    // the try's session is killed during a step
    RowsHeld,          // another user's open transaction holds the rows the try writes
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

// A login of its own on the test database, connected beside the program's
// connections for as long as this lives.
class OtherUser
{
public:
    OtherUser(SorvTest::TestDatabase& db, const QString& name)
        : m_name(name)
    {
        const QString login = db.addAccount(QStringLiteral("other"));
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
        other.setUserName(login);
        other.setDatabaseName(db.name());
        other.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
        m_open = !login.isEmpty() && other.open();
    }
    ~OtherUser()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool exec(const QString& statement) const { return QSqlQuery(db()).exec(statement); }

private:
    QString m_name;
    bool m_open = false;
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

namespace {

// A store that runs `first` (when given), inserts a medium once and keeps
// its id as what it handed out, then runs `withId` on that id (when given);
// what it tells is kept.
struct HandingOutStore
{
    unsigned handedOut = 0;
    QStringList reported;
    QStringList information;
    VUnsureCommit unsure;

    bool run(bool holder, const QString& first, const QString& withId)
    {
        VStoreAttempt attempt([this](const QString& message) { reported << message; }, holder ? &unsure : nullptr,
                              [this](const QString& message) { information << message; });
        attempt.setSnapshot([this]() {
            const unsigned before = handedOut;
            return [this, before]() { handedOut = before; };
        });
        return attempt.run([&](VStoreAttempt& a) {
            QSqlQuery query(a.db());
            if (!first.isEmpty() && !query.exec(first))
                return a.fail(query.lastError().databaseText());
            if (handedOut == 0) {
                if (!query.exec(QStringLiteral("INSERT INTO medium VALUES ()")))
                    return a.fail(query.lastError().databaseText());
                handedOut = query.lastInsertId().toUInt();
            }
            if (!withId.isEmpty() && !query.exec(withId.arg(handedOut)))
                return a.fail(query.lastError().databaseText());
            return true;
        });
    }
};

}

class TestVStoreAttempt : public QObject
{
    Q_OBJECT

private slots:
    void failurePoints_data();
    void failurePoints();
    void namedConnection();
    void refusedOutsideStartedTry();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void halfOpenCommit_data();
    void halfOpenCommit();
    void endsOnlyItsOwnAbandonedSession_data();
    void endsOnlyItsOwnAbandonedSession();
    void oldMarksAreTakenAway();
    void backlogOfOldMarksIsTakenAway();
    void abandonedSaveHoldsNobody_data();
    void abandonedSaveHoldsNobody();
    void lockedServer_data();
    void lockedServer();
    void sweepWaitsForNoOne_data();
    void sweepWaitsForNoOne();
    void tenProgramsSweepOneBacklog();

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
    // The server says so before the read gives up on it: a wait, told once
    // as one, never as a lost connection nor in the server's words.
    QTest::newRow("rows held by another user") << Setup().disturbed(Sabotage::RowsHeld)
                                               << Outcome::failed({ VStoreAttempt::lockHeldText() }, 3);
    QTest::newRow("rows held by another user, nested") << Setup().insideOuterStore().disturbed(Sabotage::RowsHeld)
                                                       << Outcome::failed({ VStoreAttempt::lockHeldText() }, 3);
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
    // Another user's store stands within its transaction, holding every
    // place a new medium row would take. Waits are shortened here; the
    // half-open commit below waits as the program does.
    std::unique_ptr<OtherUser> holder;
    const auto uncapped = qScopeGuard([] { VSqlDatabase::setTimeoutCapForTesting(0); });
    if (sabotage == Sabotage::RowsHeld) {
        VSqlDatabase::setTimeoutCapForTesting(4);
        holder = std::make_unique<OtherUser>(db, QStringLiteral("holding user"));
        QVERIFY(holder->isOpen());
        QVERIFY(holder->db().transaction());
        QVERIFY(holder->exec(QStringLiteral("SELECT * FROM medium FOR UPDATE")));
    }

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
        attempt.setOwnTransaction(transaction);
        result = attempt.run(writeMedium);
    } else {
        VStoreAttempt outer(report, mode);
        outer.setSnapshot(snapshot);
        outer.setRollbackFailedText(RollbackFailed);
        outer.setCommitFailedText(CommitFailed);
        result = outer.run([&](VStoreAttempt& a) {
            VStoreAttempt inner(report, mode);
            inner.setSnapshot(snapshot);
            inner.setRollbackFailedText(RollbackFailed);
            inner.setOwnTransaction(transaction);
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

// Nothing is written outside a try that the attempt began: not before the
// store, not after it, not by a try that goes on after it failed, whatever
// that try returns.
void TestVStoreAttempt::refusedOutsideStartedTry()
{
    if (SorvTest::sanitizedProgram())
        QSKIP("a statement outside a started try stops a build with assertions");
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    // The program keeps its connection open: a refused statement must not
    // fall back to it.
    QVERIFY(VSqlDatabase::database().open());
    const QString insert = QStringLiteral("INSERT INTO medium VALUES ()");

    QStringList told;
    VStoreAttempt attempt([&told](const QString& message) { told << message; });
    QVERIFY(!QSqlQuery(attempt.db()).exec(insert));
    bool wentOn = false;
    const bool stored = attempt.run([&](VStoreAttempt& a) {
        QSqlQuery query(a.db());
        if (!query.exec(insert))
            return a.fail(QStringLiteral("insert"));
        a.fail(QStringLiteral("step failed"));
        wentOn = !QSqlQuery(a.db()).exec(insert);
        return true;
    });
    QVERIFY(!stored);
    QVERIFY(wentOn);
    QCOMPARE(told, QStringList{ QStringLiteral("step failed") });
    QVERIFY(!QSqlQuery(attempt.db()).exec(insert));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), 0);
    VSqlDatabase::database().close();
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

    HandingOutStore handing;
    unsigned& handedOut = handing.handedOut;
    QStringList& reported = handing.reported;
    QStringList& information = handing.information;
    VUnsureCommit& unsure = handing.unsure;
    auto store = [&]() { return handing.run(holder, QString(), QStringLiteral("INSERT INTO link VALUES (%1)")); };

    // The other session's row bears the id the store inserted, as the
    // server may hand it out again after a crash. It is written from the
    // relay's thread, on a connection of that thread, and found by a plain
    // read, which does not wait for the store's locks.
    bool otherInserted = false;
    proxied.proxy().spoilNextCommit(SorvTest::CommitProxy::Fault(fault), 0, [&]() {
        const QString name = QStringLiteral("other session");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            other.setUserName(QStringLiteral("root"));
            other.setDatabaseName(db.name());
            other.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
            QSqlQuery query(other);
            otherInserted = other.open() && query.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM medium"))
                && query.first()
                && query.exec(QStringLiteral("INSERT INTO other VALUES (%1, 0)").arg(query.value(0).toInt()));
            query.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    QCOMPARE(store(), stored);
    QVERIFY(otherInserted);
    QCOMPARE(db.scalar(QStringLiteral("SELECT id FROM other")).toInt(), 1);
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

void TestVStoreAttempt::halfOpenCommit_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("informed");
    QTest::addColumn<bool>("otherStored");
    QTest::addColumn<QStringList>("otherTold");

    const QStringList none;
    QTest::newRow("commit never arrives")
        << int(SorvTest::CommitProxy::StallCommit) << false << QStringList{ VStoreAttempt::connectionLostText() } << none
        << false << QStringList{ VStoreAttempt::lockHeldText() };
    QTest::newRow("answer never arrives") << int(SorvTest::CommitProxy::StallAnswer) << true << none
                                          << QStringList{ VStoreAttempt::storedAfterAllText() } << true << none;
}

// The link to the server hangs at the COMMIT without closing, at the
// program's own timeouts: the server keeps the session, and the transaction
// that the COMMIT never reached holds the rows. The store finds out at once
// whether it was stored, by ending its own abandoned session, and saved
// again stores once. Another user saving the same row meanwhile is told
// that another save held it.
void TestVStoreAttempt::halfOpenCommit()
{
    QFETCH(int, fault);
    QFETCH(bool, stored);
    QFETCH(QStringList, told);
    QFETCH(QStringList, informed);
    QFETCH(bool, otherStored);
    QFETCH(QStringList, otherTold);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE shelf (id INT PRIMARY KEY, title VARCHAR(20)) ENGINE=InnoDB")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO shelf VALUES (1, 'loaded')")));
    const QString otherLogin = db.addAccount(QStringLiteral("other"));
    QVERIFY(!otherLogin.isEmpty());
    SorvTest::ProxiedDefaultConnection proxied(db);
    QString error;
    QVERIFY2(proxied.start(&error), qPrintable(error));

    HandingOutStore handing;
    unsigned& handedOut = handing.handedOut;
    QStringList& reported = handing.reported;
    QStringList& information = handing.information;
    VUnsureCommit& unsure = handing.unsure;
    auto store = [&]() {
        return handing.run(true, QStringLiteral("UPDATE shelf SET title = 'mine' WHERE id = 1"), QString());
    };

    // The other user's program, on a thread of its own, saves the same row
    // as soon as the COMMIT is on its way; it waits as the program's main
    // connection waits.
    bool otherResult = false;
    QStringList otherReported;
    qint64 otherTook = 0;
    std::mutex started;
    std::thread otherUser;
    auto otherSaves = [&]() {
        const QString name = QStringLiteral("other user");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            other.setUserName(otherLogin);
            other.setDatabaseName(db.name());
            other.setConnectOptions(QStringLiteral("UNIX_SOCKET=%1;MYSQL_OPT_READ_TIMEOUT=%2")
                                        .arg(SorvTest::socketPath())
                                        .arg(VSqlDatabase::defaultReadWriteTimeout));
            QElapsedTimer clock;
            clock.start();
            VStoreAttempt attempt([&otherReported](const QString& message) { otherReported << message; });
            attempt.setConnectionName(name);
            otherResult = attempt.run([](VStoreAttempt& a) {
                QSqlQuery query(a.db());
                return query.exec(QStringLiteral("UPDATE shelf SET title = 'theirs' WHERE id = 1"))
                    || a.fail(query.lastError().databaseText());
            });
            otherTook = clock.elapsed();
        }
        QSqlDatabase::removeDatabase(name);
    };
    proxied.proxy().spoilNextCommit(SorvTest::CommitProxy::Fault(fault), 0, [&]() {
        std::lock_guard<std::mutex> guard(started);
        otherUser = std::thread(otherSaves);
    });

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(store(), stored);
    const qint64 took = clock.elapsed();
    {
        std::lock_guard<std::mutex> guard(started);
        QVERIFY(otherUser.joinable());
        otherUser.join();
    }
    qInfo("the first save took %lld ms, the other user's %lld ms", took, otherTook);
    QCOMPARE(reported, told);
    QCOMPARE(information, informed);
    QVERIFY(!unsure.pending());
    QCOMPARE(otherResult, otherStored);
    QCOMPARE(otherReported, otherTold);
    // No session of this database holds a transaction open any longer; the
    // server is shared with the tests running beside this one.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX t"
                                      " JOIN information_schema.PROCESSLIST p ON p.ID = t.trx_mysql_thread_id"
                                      " WHERE p.DB = DATABASE()")).toInt(), 0);

    reported.clear();
    information.clear();
    QVERIFY(store());
    QCOMPARE(reported, QStringList());
    QCOMPARE(information, QStringList());
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), 1);
    QCOMPARE(handedOut, db.scalar(QStringLiteral("SELECT id FROM medium")).toUInt());
    QCOMPARE(db.scalar(QStringLiteral("SELECT title FROM shelf")).toString(), QStringLiteral("mine"));
    VSqlDatabase::database().close();
}

void TestVStoreAttempt::endsOnlyItsOwnAbandonedSession_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("outcome");

    const QString own = QStringLiteral("own");
    const int same = SameServer;
    QTest::newRow("own, idle") << own << same << false << true << int(VUnsureCommit::NotCommitted);
    // An e-mail address as login: the whole name is the login.
    QTest::newRow("own, a login with an @") << QStringLiteral("ann@home") << same << false << true
                                            << int(VUnsureCommit::NotCommitted);
    // Behind a proxy or after a restart the id may name another session.
    QTest::newRow("own, another server") << own << int(OtherAddress) << false << false << int(VUnsureCommit::Unknown);
    // Another instance that reports the same host, port and socket and
    // started in the same second: copies of one container behind a proxy.
    QTest::newRow("own, a look-alike server") << own << int(LookAlike) << false << false << int(VUnsureCommit::Unknown);
    QTest::newRow("another login's") << QStringLiteral("other") << same << false << false
                                     << int(VUnsureCommit::Unknown);
    // Within its COMMIT, say: waited for, not ended.
    QTest::newRow("own, within a statement") << own << same << true << false << int(VUnsureCommit::Committed);
}

// A session that holds a store's transaction open, its mark written: the
// settle ends it only where it is the store's own, on the same server,
// under the same login, idle.
void TestVStoreAttempt::endsOnlyItsOwnAbandonedSession()
{
    QFETCH(QString, login);
    QFETCH(int, server);
    QFETCH(bool, busy);
    QFETCH(bool, ended);
    QFETCH(int, outcome);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    // The settle's wait for a lock outlasts the busy session's statement.
    VSqlDatabase::setTimeoutCapForTesting(12);
    const auto uncapped = qScopeGuard([] { VSqlDatabase::setTimeoutCapForTesting(0); });
    // The store's own login settles; another login's session is not its.
    const bool ownLogin = login != QLatin1String("other");
    const QString heldBy = login == QLatin1String("own") ? QStringLiteral("root") : db.addAccount(login);
    QVERIFY(!heldBy.isEmpty());
    if (ownLogin && heldBy != QLatin1String("root"))
        db.configureDefault(heldBy);
    const QString mark = VUnsureCommit::newMark();

    // The session that ran the store, on a thread of its own so that it can
    // be within a statement while the settle looks.
    std::atomic<quint64> id{ 0 };
    std::atomic<bool> released{ false };
    std::atomic<bool> stillThere{ false };
    VUnsureCommit::Session ranIn;
    std::mutex lock;
    std::thread session([&]() {
        const QString name = QStringLiteral("store session");
        {
            QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            own.setUserName(heldBy);
            own.setDatabaseName(db.name());
            own.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
            QSqlQuery query(own);
            if (own.open() && own.transaction()
                && query.exec(QStringLiteral("INSERT INTO %1 (mark) VALUES ('%2')").arg(VUnsureCommit::markTable(), mark))) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    ranIn = VUnsureCommit::sessionOf(own);
                }
                id = ranIn.id;
                if (busy) {
                    query.exec(QStringLiteral("DO SLEEP(2)"));
                    own.commit();
                }
                // Idle until the settle is done, or has ended it.
                while (!released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                stillThere = query.exec(QStringLiteral("SELECT 1"));
            }
            own.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    const auto joined = qScopeGuard([&]() {
        released = true;
        if (session.joinable())
            session.join();
    });
    QTRY_VERIFY(id != 0);
    if (busy) {
        QTRY_COMPARE(db.scalar(QStringLiteral("SELECT COMMAND FROM information_schema.PROCESSLIST WHERE ID = %1")
                                   .arg(quint64(id)))
                         .toString(),
                     QStringLiteral("Query"));
    }

    VUnsureCommit::Session held;
    {
        std::lock_guard<std::mutex> guard(lock);
        held = ranIn;
    }
    QVERIFY(held.known());
    if (server == OtherAddress)
        held.server += QStringLiteral(" elsewhere");
    // Only the instance tells them apart, that of a server of the test's own.
    if (server == LookAlike) {
        SorvTest::PrivateServer twin;
        QString error;
        QVERIFY2(twin.start(&error), qPrintable(error));
        const QString name = QStringLiteral("look-alike");
        {
            QSqlDatabase there = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            there.setUserName(QStringLiteral("root"));
            there.setConnectOptions(twin.connectOptions());
            QVERIFY(there.open());
            const VUnsureCommit::Session twinSession = VUnsureCommit::sessionOf(there);
            QVERIFY(!twinSession.instance.isEmpty());
            QVERIFY(twinSession.instance != held.instance);
            held.instance = twinSession.instance;
            there.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    VUnsureCommit holder;
    holder.hold(mark, {}, held);
    VSqlDatabase settling = VSqlDatabase::database();
    QVERIFY(settling.open());
    QCOMPARE(int(holder.settle(settling)), outcome);
    settling.close();

    const quint64 sessionId = id;
    const auto alive = [&]() {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1")
                             .arg(sessionId))
                   .toInt()
            == 1;
    };
    // A killed session leaves the list once its thread has gone, which a
    // loaded server may take a moment for; one that is spared stays.
    if (ended)
        QTRY_VERIFY_WITH_TIMEOUT(!alive(), SorvTest::hangBound(5000));
    else
        QVERIFY(alive());
    released = true;
    session.join();
    QCOMPARE(bool(stillThere), !ended);
}

bool TestVStoreAttempt::storeOnce()
{
    VStoreAttempt attempt([](const QString& message) { QFAIL(qPrintable(message)); });
    return attempt.run([](VStoreAttempt& a) {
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

namespace {

// "sweep DATABASE": a program that opens its connection, says "ready", and
// at a line on its input stores once, the first store of its session, which
// sweeps old marks; then says how many milliseconds the store took.
int sweepingChild(const QString& database)
{
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, database, QStringLiteral("root"),
                                             QString(), QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
    if (!VSqlDatabase::database().open())
        return 3;
    QTextStream out(stdout);
    out << "ready" << Qt::endl;
    QTextStream in(stdin);
    in.readLine();
    QElapsedTimer clock;
    clock.start();
    VStoreAttempt attempt([](const QString& message) { qWarning("%s", qPrintable(message)); });
    const bool stored = attempt.run([](VStoreAttempt& a) {
        QSqlQuery query(a.db());
        return query.exec(QStringLiteral("INSERT INTO medium VALUES ()")) || a.fail(QStringLiteral("insert"));
    });
    out << (stored ? "stored " : "failed ") << clock.elapsed() << Qt::endl;
    return stored ? 0 : 1;
}

// The program as another process: "edit SOCKET DATABASE" edits the newest
// medium's per-medium rows through SOCKET (a relay) as the program's store
// does, reading them with a lock; it is killed while it waits for the
// answer to its COMMIT.
int runChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(2) == QLatin1String("sweep"))
        return sweepingChild(args.at(3));
    if (args.size() < 5 || args.at(2) != QLatin1String("edit"))
        return 2;
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, args.at(4),
                                             QStringLiteral("root"), QString(),
                                             QStringLiteral("UNIX_SOCKET=") + args.at(3));
    VStoreAttempt attempt([](const QString& message) { qWarning("%s", qPrintable(message)); });
    attempt.run([](VStoreAttempt& a) {
        QSqlQuery query(a.db());
        return (query.exec(QStringLiteral("SELECT * FROM owned WHERE mediumId = (SELECT MAX(id) FROM medium) FOR UPDATE"))
                && query.exec(QStringLiteral("UPDATE owned SET note = 'mine' WHERE mediumId = (SELECT MAX(id) FROM medium)")))
            || a.fail(query.lastError().databaseText());
    });
    return 0;
}

}

void TestVStoreAttempt::abandonedSaveHoldsNobody_data()
{
    QTest::addColumn<bool>("newMedium");

    // Stored at once: the abandoned save holds the newest medium's rows, not
    // the place after them where a new medium's rows go.
    QTest::newRow("another login's new medium") << true;
    // Stored once the server has ended the abandoned session, within the
    // read timeout of the program that left it.
    QTest::newRow("another login's edit of the same medium") << false;
}

// A program edits the newest medium; its COMMIT goes into a link that hangs
// without closing, and the program is killed while it waits for the answer.
// Nothing of the program is left to settle: the server holds its session
// and its transaction. Another login's new medium is stored at once, and
// the abandoned session ends within the read timeout it ran with, so that
// its rows are free again. At the timeouts the program ships with.
void TestVStoreAttempt::abandonedSaveHoldsNobody()
{
    QFETCH(bool, newMedium);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    // One row per medium, read through an index on the medium, as a
    // plug-in's row or the ownership rows are.
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE owned (id INT AUTO_INCREMENT PRIMARY KEY, mediumId INT NOT NULL, "
                                   "note VARCHAR(20), KEY (mediumId)) ENGINE=InnoDB")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO medium VALUES (1), (2), (3)")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO owned (mediumId, note) VALUES (1, 'a'), (2, 'b'), (3, 'c')")));
    const QString otherLogin = db.addAccount(QStringLiteral("other"));
    QVERIFY(!otherLogin.isEmpty());
    SorvTest::CommitProxy relay(SorvTest::socketPath());
    QString error;
    QVERIFY2(relay.start(&error), qPrintable(error));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    std::atomic<bool> committing{ false };
    relay.spoilNextCommit(SorvTest::CommitProxy::StallCommit, 0, [&]() { committing = true; });
    program.start(QCoreApplication::applicationFilePath(),
                  { QStringLiteral("--child"), QStringLiteral("edit"), relay.socket(), db.name() });
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(committing, SorvTest::hangBound(20000));
    const quint64 orphan = db.scalar(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() "
                                                    "AND USER = 'root' AND ID <> CONNECTION_ID()"))
                               .toULongLong();
    QVERIFY(orphan != 0);
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(SorvTest::hangBound(10000)));
    QElapsedTimer sinceKill;
    sinceKill.start();
    // The orphan still holds the rows it read.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_mysql_thread_id = %1")
                           .arg(orphan))
                 .toInt(),
             1);

    // Another login's program, with the program's own timeouts.
    const QString name = QStringLiteral("other user");
    QStringList told;
    bool stored = false;
    qint64 took = 0;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        other.setUserName(otherLogin);
        other.setDatabaseName(db.name());
        other.setConnectOptions(QStringLiteral("UNIX_SOCKET=%1;MYSQL_OPT_READ_TIMEOUT=%2")
                                    .arg(SorvTest::socketPath())
                                    .arg(VSqlDatabase::defaultReadWriteTimeout));
        VStoreAttempt attempt([&told](const QString& message) { told << message; });
        attempt.setConnectionName(name);
        auto save = [&]() {
            QElapsedTimer clock;
            clock.start();
            told.clear();
            stored = attempt.run([&](VStoreAttempt& a) {
                QSqlQuery query(a.db());
                if (newMedium)
                    return (query.exec(QStringLiteral("INSERT INTO medium VALUES ()"))
                            && query.exec(QStringLiteral("INSERT INTO owned (mediumId, note) VALUES (%1, 'theirs')")
                                              .arg(query.lastInsertId().toInt())))
                        || a.fail(query.lastError().databaseText());
                return query.exec(QStringLiteral("UPDATE owned SET note = 'theirs' WHERE mediumId = 3"))
                    || a.fail(query.lastError().databaseText());
            });
            took = clock.elapsed();
        };
        save();
        qInfo("another login's save right after the kill: %s after %lld ms", stored ? "stored" : "refused", took);
        if (newMedium) {
            QCOMPARE(told, QStringList());
            QVERIFY(stored);
            // It never waited for a lock.
            QVERIFY2(took < VSqlDatabase::lockWaitTimeout(VSqlDatabase::defaultReadWriteTimeout) * 1000,
                     qPrintable(QStringLiteral("%1 ms").arg(took)));
        } else {
            // The same rows: a save that really is unfinished holds them.
            QVERIFY(!stored);
            QCOMPARE(told, QStringList{ VStoreAttempt::lockHeldText() });
        }

        // The server ends the session it was left with, within the read
        // timeout, counted from the program's last statement.
        auto sessionsLeft = [&]() {
            return db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(orphan))
                .toInt();
        };
        QTRY_COMPARE_WITH_TIMEOUT(sessionsLeft(), 0, (VSqlDatabase::defaultReadWriteTimeout + 5) * 1000);
        qInfo("the abandoned session ended %lld ms after the kill", sinceKill.elapsed());
        QVERIFY(sinceKill.elapsed() <= VSqlDatabase::defaultReadWriteTimeout * 1000 + 2000);
        save();
        QVERIFY(stored);
        QCOMPARE(told, QStringList());
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Nothing of the abandoned save was stored.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM owned WHERE note = 'mine'")).toInt(), 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM owned WHERE note = 'theirs'")).toInt(), newMedium ? 2 : 1);
}

namespace {

// Another session that locks the server (a backup) from a thread of its own
// until released: take() returns once the lock is held. Statements apart by
// ';', as a backup's stages follow one another.
class ServerLock
{
public:
    ServerLock(const QString& connectOptions, const QString& database, const QString& statement)
        : m_options(connectOptions)
        , m_database(database)
        , m_statement(statement)
    {
    }
    ~ServerLock() { release(); }
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

    bool take()
    {
        m_thread = std::thread([this]() { run(); });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(SorvTest::hangBound(20000)), [this] { return m_answered; });
        return m_locked;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        const QString name = QStringLiteral("server lock");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setUserName(QStringLiteral("root"));
            db.setDatabaseName(m_database);
            db.setConnectOptions(m_options);
            bool locked = db.open();
            for (const QString& statement : m_statement.split(QLatin1Char(';')))
                locked = locked && QSqlQuery(db).exec(statement.trimmed());
            std::unique_lock<std::mutex> lock(m_mutex);
            m_locked = locked;
            m_answered = true;
            m_wake.notify_all();
            m_wake.wait(lock, [this] { return m_released; });
            QSqlQuery(db).exec(QLatin1String(m_statement.startsWith(QLatin1String("BACKUP")) ? "BACKUP STAGE END"
                                                                                              : "UNLOCK TABLES"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    const QString m_options;
    const QString m_database;
    const QString m_statement;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_answered = false;
    bool m_locked = false;
    bool m_released = false;
};

}

void TestVStoreAttempt::lockedServer_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<bool>("atCommit");
    QTest::addColumn<int>("cap"); // seconds of every timeout; 0: as shipped
    QTest::addColumn<bool>("held"); // whether the lock holds the save at all

    const QString global = QStringLiteral("FLUSH TABLES WITH READ LOCK");
    QTest::newRow("global read lock, shipped timeouts") << global << false << 0 << true;
    QTest::newRow("global read lock taken at the COMMIT, shipped timeouts") << global << true << 0 << true;
    QTest::newRow("global read lock taken at the COMMIT") << global << true << 8 << true;
    // A dump that locks every table of the catalogue.
    QTest::newRow("the catalogue's tables locked")
        << QStringLiteral("LOCK TABLES medium READ, link READ, tries READ, %1 READ").arg(VUnsureCommit::markTable())
        << false << 8 << true;
    // mariadb-backup's stages: only the last one holds a write to InnoDB
    // tables, at its COMMIT; the ones before it let the save through.
    const QString start = QStringLiteral("BACKUP STAGE START");
    QTest::newRow("backup stage START") << start << false << 8 << false;
    QTest::newRow("backup stage FLUSH") << start + QStringLiteral("; BACKUP STAGE FLUSH") << false << 8 << false;
    QTest::newRow("backup stage BLOCK_DDL") << start + QStringLiteral("; BACKUP STAGE BLOCK_DDL") << false << 8 << false;
    const QString blockCommit = start + QStringLiteral("; BACKUP STAGE BLOCK_COMMIT");
    QTest::newRow("backup stage BLOCK_COMMIT, shipped timeouts") << blockCommit << false << 0 << true;
    QTest::newRow("backup stage BLOCK_COMMIT taken at the COMMIT") << blockCommit << true << 8 << true;
}

// A backup locks the server while a save runs: before it, or while its
// COMMIT is on the way (a relay holds it until the lock is taken). The save
// waits for the lock no longer than for another user's rows, says that the
// server is locked, never that the connection was lost or that another
// user's save held the rows, and stores nothing; within the half minute
// that the window promises, the settle included. Saved again once the
// backup is done, it is stored once. A backup stage that holds no save
// lets it through at once. On a server of the test's own, since
// a global lock would hold up every test beside this one.
void TestVStoreAttempt::lockedServer()
{
    QFETCH(QString, lock);
    QFETCH(bool, atCommit);
    QFETCH(int, cap);
    QFETCH(bool, held);

    SorvTest::PrivateServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    const QString catalogue = QStringLiteral("locked");
    const QString adminName = QStringLiteral("locked admin");
    const auto removed = qScopeGuard([&] { QSqlDatabase::removeDatabase(adminName); });
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), adminName);
    admin.setUserName(QStringLiteral("root"));
    admin.setConnectOptions(server.connectOptions());
    QVERIFY(admin.open());
    QSqlQuery setUp(admin);
    QVERIFY(setUp.exec(QStringLiteral("CREATE DATABASE %1").arg(catalogue)) && setUp.exec(QStringLiteral("USE %1").arg(catalogue)));
    for (const QString& table : { QStringLiteral("CREATE TABLE medium (id INT AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB"),
                                  QStringLiteral("CREATE TABLE link (mediumId INT) ENGINE=InnoDB"),
                                  QStringLiteral("CREATE TABLE tries (n INT) ENGINE=InnoDB"),
                                  VUnsureCommit::createMarkTableStatement() })
        QVERIFY2(setUp.exec(table), qPrintable(setUp.lastError().text()));
    auto count = [&](const char* table) {
        QSqlQuery query(admin);
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && query.next()
            ? query.value(0).toInt()
            : -1;
    };

    SorvTest::CommitProxy relay(server.socket());
    QVERIFY2(relay.start(&error), qPrintable(error));
    VSqlDatabase::setTimeoutCapForTesting(cap);
    const auto uncapped = qScopeGuard([] { VSqlDatabase::setTimeoutCapForTesting(0); });
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, catalogue, QStringLiteral("root"),
                                             QString(), atCommit ? relay.connectOptions() : server.connectOptions());
    const auto closed = qScopeGuard([] { VSqlDatabase::database().close(); });

    ServerLock backup(server.connectOptions(), catalogue, lock);
    std::atomic<bool> lockedAtCommit{ false };
    if (atCommit)
        relay.spoilNextCommit(SorvTest::CommitProxy::HoldCommit, 0, [&]() { lockedAtCommit = backup.take(); });
    else
        QVERIFY(backup.take());

    HandingOutStore store;
    auto save = [&]() { return store.run(true, QString(), QStringLiteral("INSERT INTO link VALUES (%1)")); };
    QElapsedTimer clock;
    clock.start();
    if (!held) {
        QVERIFY(save());
        QCOMPARE(store.reported, QStringList());
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        backup.release();
        QCOMPARE(count("link"), 1);
        return;
    }
    QVERIFY(!save());
    const qint64 took = clock.elapsed();
    qInfo("a save on a locked server was told after %lld ms", took);
    QCOMPARE(lockedAtCommit.load(), atCommit);
    QCOMPARE(store.reported, QStringList{ VStoreAttempt::serverLockedText() });
    QCOMPARE(store.information, QStringList());
    QVERIFY(!store.unsure.pending());
    QCOMPARE(store.handedOut, 0u);
    const int readSeconds = cap > 0 ? cap : int(VSqlDatabase::defaultReadWriteTimeout);
    // One wait for the lock, one second's look at it.
    QVERIFY2(took < (VSqlDatabase::lockWaitTimeout(readSeconds) + 2) * 1000, qPrintable(QString::number(took)));
    QVERIFY(took < 30000);
    backup.release();
    QCOMPARE(count("medium"), 0);
    QCOMPARE(count("link"), 0);

    store.reported.clear();
    QVERIFY(save());
    QCOMPARE(store.reported, QStringList());
    QCOMPARE(count("medium"), 1);
    QCOMPARE(count("link"), 1);
    admin.close();
}

void TestVStoreAttempt::sweepWaitsForNoOne_data()
{
    QTest::addColumn<int>("backlog");
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("left");

    const int chunk = VUnsureCommit::SweepChunk;
    // Another program's sweep, stalled within its chunk: this one takes the
    // next.
    QTest::newRow("another sweep holds the oldest marks")
        << 2 * chunk
        << QStringLiteral("SELECT mark FROM %1 ORDER BY made LIMIT %2 FOR UPDATE").arg(VUnsureCommit::markTable()).arg(chunk)
        << chunk;
    // A store within its transaction holds its own mark, the first after the
    // old ones: no younger mark stands between.
    QTest::newRow("a running store's mark follows the old ones")
        << 3 << QStringLiteral("INSERT INTO %1 (mark) VALUES ('%2')").arg(VUnsureCommit::markTable(), VUnsureCommit::newMark())
        << 0;
}

// The first store of a session sweeps old marks while another session holds
// some of them or the mark right after them: the sweep passes over what is
// held and waits for nothing, so the store is done well within one lock
// wait, and what nobody held is gone.
void TestVStoreAttempt::sweepWaitsForNoOne()
{
    QFETCH(int, backlog);
    QFETCH(QString, held);
    QFETCH(int, left);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    const QString marks = VUnsureCommit::markTable();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 (mark, made) SELECT MD5(CONCAT('old', seq)), "
                                   "NOW() - INTERVAL %2 DAY - INTERVAL seq SECOND FROM seq_1_to_%3")
                        .arg(marks)
                        .arg(VUnsureCommit::MarkLifetimeDays + 1)
                        .arg(backlog)));
    const int cap = 8;
    VSqlDatabase::setTimeoutCapForTesting(cap);
    const auto uncapped = qScopeGuard([] { VSqlDatabase::setTimeoutCapForTesting(0); });

    const QString name = QStringLiteral("holding session");
    const auto removed = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    QSqlDatabase other = QSqlDatabase::cloneDatabase(db.admin(), name);
    QVERIFY(other.open() && other.transaction());
    QSqlQuery holding(other);
    QVERIFY2(holding.exec(held), qPrintable(holding.lastError().text()));
    holding.finish();

    QVERIFY(VSqlDatabase::database().open());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(storeOnce());
    const qint64 took = clock.elapsed();
    qInfo("the first store of the session took %lld ms", took);
    QVERIFY2(took < VSqlDatabase::lockWaitTimeout(cap) * 1000, qPrintable(QString::number(took)));
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE made < NOW() - INTERVAL %2 DAY")
                           .arg(marks)
                           .arg(VUnsureCommit::MarkLifetimeDays))
                 .toInt(),
             left);
    QVERIFY(other.rollback());
    other.close();
    VSqlDatabase::database().close();
}

// Ten programs start their first store at the same moment over one backlog
// of old marks, while an eleventh program's sweep stalls on the oldest mark:
// each sweep takes a chunk that no other holds, so that ten chunks are gone,
// and none of them waits for another's.
void TestVStoreAttempt::tenProgramsSweepOneBacklog()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createTables(db));
    const int programs = 10;
    const int chunk = VUnsureCommit::SweepChunk;
    const int rest = chunk / 2;
    QVERIFY(db.exec(QStringLiteral("INSERT INTO %1 (mark, made) SELECT MD5(CONCAT('old', seq)), "
                                   "NOW() - INTERVAL %2 DAY - INTERVAL seq SECOND FROM seq_1_to_%3")
                        .arg(VUnsureCommit::markTable())
                        .arg(VUnsureCommit::MarkLifetimeDays + 1)
                        .arg(programs * chunk + rest)));

    const QString name = QStringLiteral("stalled sweep");
    const auto removed = qScopeGuard([&] { QSqlDatabase::removeDatabase(name); });
    QSqlDatabase stalled = QSqlDatabase::cloneDatabase(db.admin(), name);
    QVERIFY(stalled.open() && stalled.transaction());
    QVERIFY(QSqlQuery(stalled).exec(QStringLiteral("SELECT mark FROM %1 ORDER BY made LIMIT 1 FOR UPDATE")
                                        .arg(VUnsureCommit::markTable())));

    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < programs; ++i) {
        children.push_back(std::make_unique<QProcess>());
        QProcess& child = *children.back();
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--child"), QStringLiteral("sweep"), db.name() });
    }
    for (auto& child : children) {
        QVERIFY(child->waitForReadyRead(SorvTest::hangBound(20000)));
        QCOMPARE(child->readLine().trimmed(), QByteArray("ready"));
    }
    for (auto& child : children)
        child->write("go\n");
    QList<qint64> took;
    for (auto& child : children) {
        QVERIFY(child->waitForFinished(SorvTest::hangBound(30000)));
        QCOMPARE(child->exitCode(), 0);
        const QByteArray said = child->readAll().trimmed();
        QVERIFY2(said.startsWith("stored "), said.constData());
        took << said.mid(7).toLongLong();
    }
    qInfo() << "the ten first stores took (ms):" << took;
    QVERIFY(stalled.rollback());
    stalled.close();
    // Ten chunks gone; the rest stays, the stalled sweep's mark among it.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE made < NOW() - INTERVAL %2 DAY")
                           .arg(VUnsureCommit::markTable())
                           .arg(VUnsureCommit::MarkLifetimeDays))
                 .toInt(),
             rest);
    for (qint64 ms : took)
        QVERIFY(ms < VSqlDatabase::lockWaitTimeout(VSqlDatabase::defaultReadWriteTimeout) * 1000);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM medium")).toInt(), programs);
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestVStoreAttempt test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vstoreattempt.moc"
