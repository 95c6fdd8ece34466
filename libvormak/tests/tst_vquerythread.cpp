/*
 * Runs a VQueryThread against a private database server and checks which signals come back, in
 * what order, on which thread and for which receiver. A test that needs the server creates a
 * TestDatabase first, because setupFromDefault then copies the default connection's values, which
 * name that database, to the worker. Statements go in through execQuery, and a Recorder, a signal
 * spy or a lambda collects what arrives. Delivery needs the receiving thread's event loop, so QTRY
 * macros are used to let signals in, and plain polling loops on the server are used to keep
 * finished rows waiting.
 */
#include "vquerythread.h"

#include "testdatabase.h"
#include "querythreads.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlRecord>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <new>
#include <hangbound.h>

using SorvTest::queryThreadConnections;

namespace {

const QString defaultName = QLatin1String(QSqlDatabase::defaultConnection);

// One flat record serves all five kinds, and fields a signal does not carry keep their defaults. A
// "value" entry, for example, has a null receiver and an invalid tag.
struct Entry
{
    QString kind; // "range", "result", "value", "error", "finished"
    // Only compared by address, since the object may be gone by the time the entry is read.
    QObject* receiver = nullptr;
    QVariant tag;
    // Minimum for "range", size of the query for "result", progress for "value".
    int number = 0;
    // Maximum for "range"; other kinds leave it at 0.
    int number2 = 0;
    // First column of the row only, so a test has to select what it checks as the first column.
    QVariant value;
    bool success = false;
    QString text;
    // Thread the slot ran on, which need not be the one that emitted the signal.
    QThread* thread = nullptr;
};

// Records every signal of a query thread, in the order it arrives, with the
// thread it arrives on.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // The connections keep the automatic type, which Qt resolves at each emission from the thread
    // this object lives in at that moment. A recorder moved to another thread after construction
    // therefore gets its slots run there.
    explicit Recorder(VQueryThread* t)
    {
        connect(t, &VQueryThread::result, this, &Recorder::onResult);
        // The string form, as owners connect to the overloaded signal.
        connect(t, SIGNAL(finished(QObject*,QVariant,bool)), this, SLOT(onFinished(QObject*,QVariant,bool)));
        connect(t, &VQueryThread::setRange, this, &Recorder::onRange);
        connect(t, &VQueryThread::setValue, this, &Recorder::onValue);
        connect(t, &VQueryThread::error, this, &Recorder::onError);
    }

    // Returns a copy taken under the lock, so a caller can walk the list while slots on another
    // thread append to it.
    QList<Entry> entries() const
    {
        QMutexLocker lock(&m_mutex);
        return m_entries;
    }
    // Read without the mutex, which makes it cheap to poll from another thread while the recorder
    // is filling.
    int finishedCount() const { return m_finished.loadAcquire(); }
    QList<Entry> finishedEntries() const { return ofKind(QStringLiteral("finished")); }
    QList<Entry> ofKind(const QString& kind) const
    {
        QList<Entry> list;
        for (const Entry& e : entries())
            if (e.kind == kind)
                list << e;
        return list;
    }
    // Range, value and error entries have no tag, so a search for a text tag yields result and
    // finished entries only.
    QList<Entry> forTag(const QVariant& tag) const
    {
        QList<Entry> list;
        for (const Entry& e : entries())
            if (e.tag == tag)
                list << e;
        return list;
    }

public slots:
    void onResult(QObject* receiver, QVariant tag, int querySize, QSqlRecord record)
    {
        Entry e = make(QStringLiteral("result"));
        e.receiver = receiver;
        e.tag = tag;
        e.number = querySize;
        e.value = record.value(0);
        add(e);
    }
    void onFinished(QObject* receiver, QVariant tag, bool success)
    {
        Entry e = make(QStringLiteral("finished"));
        e.receiver = receiver;
        e.tag = tag;
        e.success = success;
        add(e);
        // Counted after the entry is stored: whoever sees a count of n can also read at least n
        // finished entries and what was recorded before them.
        m_finished.fetchAndAddOrdered(1);
    }
    void onRange(int min, int max)
    {
        Entry e = make(QStringLiteral("range"));
        e.number = min;
        e.number2 = max;
        add(e);
    }
    void onValue(int value)
    {
        Entry e = make(QStringLiteral("value"));
        e.number = value;
        add(e);
    }
    void onError(const QString& text)
    {
        Entry e = make(QStringLiteral("error"));
        e.text = text;
        add(e);
    }

private:
    // Has to be called from within the slot, because the current thread is taken here.
    static Entry make(const QString& kind)
    {
        Entry e;
        e.kind = kind;
        e.thread = QThread::currentThread();
        return e;
    }
    void add(const Entry& e)
    {
        QMutexLocker lock(&m_mutex);
        m_entries << e;
    }

    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    QAtomicInt m_finished;
};

// What an owner does when the thread has started: hand over the default
// connection's values.
void setupFromDefault(VQueryThread* t)
{
    // The false keeps the lookup from opening the default connection. Only its values are wanted,
    // and queuedBeforeSetupRunInOrder checks that it stays closed.
    const QSqlDatabase def = QSqlDatabase::database(defaultName, false);
    t->dbSetup(def.databaseName(), def.userName(), def.password(), def.hostName(), def.driverName());
}

// Returns a running worker, or null if it did not start, so callers check the pointer before using
// it. With setup false the worker has no connection values yet, and statements queued on it wait
// until the test hands them over.
std::unique_ptr<VQueryThread> startThread(bool setup = true)
{
    std::unique_ptr<VQueryThread> t(new VQueryThread);
    t->start();
    if (!t->waitForStart())
        return nullptr;
    if (setup)
        setupFromDefault(t.get());
    return t;
}

// count numbered rows, 1 .. count (at most 100,000).
bool createNumbers(const SorvTest::TestDatabase& db, int count = 2000)
{
    // Five copies of the ten digits give 0 to 99,999, the filter keeps values below count, and 1
    // is added. For 2000 the largest kept is 0, 1, 9, 9, 9 = 1999, stored as 2000. The chain stops
    // at the first statement that fails.
    return db.exec(QStringLiteral("CREATE TABLE digits (d INT)"))
        && db.exec(QStringLiteral("INSERT INTO digits VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)"))
        && db.exec(QStringLiteral("CREATE TABLE nums (n INT PRIMARY KEY)"))
        && db.exec(QStringLiteral("INSERT INTO nums SELECT a.d * 10000 + b.d * 1000 + c.d * 100 + e.d * 10 + f.d + 1 "
                                  "FROM digits a, digits b, digits c, digits e, digits f "
                                  "WHERE a.d * 10000 + b.d * 1000 + c.d * 100 + e.d * 10 + f.d < %1")
                       .arg(count));
}

// Where a statement queued behind others notes that it ran.
bool createLog(const SorvTest::TestDatabase& db)
{
    // The automatic id records the order of insertion, so ORDER BY id shows the order in which
    // statements ran.
    return db.exec(QStringLiteral("CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, tag VARCHAR(8))"));
}

bool createNumbersAndLog(const SorvTest::TestDatabase& db, int count = 2000)
{
    return createNumbers(db, count) && createLog(db);
}

// Counts sessions in this test's database whose current statement equals the text exactly. The
// counting query has a different text and so does not count itself. The statement is pasted
// between single quotes, so it must not contain any.
int runningStatements(const SorvTest::TestDatabase& db, const QString& statement)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '%1' AND INFO = '%2'")
                         .arg(db.name(), statement)).toInt();
}

}

// QtTest runs initTestCase first and skips the tests if it fails. A slot ending in _data supplies
// the rows for the slot of the same name. Tests share no database, so none depends on what another
// left behind.
class TestVQueryThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void startState();
    void queuedBeforeSetupRunInOrder();
    void runsOffTheCallingThread();
    void signalsPerStatement_data();
    void signalsPerStatement();
    void laterSetupReconnects();
    void talksUtf8mb4();
    void cancelAbortsRunningStatement();
    void deletedReceiverGetsNothing_data();
    void deletedReceiverGetsNothing();
    void receiverInAnotherThread();
    void channelCarriesOnlyItsReceiver();
    void manyRowsLeaveRoomForOtherEvents();
    void timersTurnBetweenSlices();
    void largeResultWaitsForItsReceiver();
    void blockedReceiverThreadDoesNotHoldTheWorker();
    void destroyWhileRunning();
};

void TestVQueryThread::initTestCase()
{
    // The client library's default socket must not find the server: the
    // thread has to reach it through the default connection's options.
    const QString socket = SorvTest::socketPath();
    QVERIFY2(!socket.isEmpty(), "no private database server");
    qputenv("SORVANITE_TEST_SOCKET", socket.toLocal8Bit());
    // The MySQL client library takes its default socket from this variable. Left set, it would let
    // a connection succeed without the options this test wants exercised.
    qunsetenv("MYSQL_UNIX_PORT");
}

void TestVQueryThread::startState()
{
    VQueryThread t;
    QVERIFY(!t.isStarted());
    QVERIFY(!t.waitForStart(60000)); // not running: false without waiting
    t.start();
    QVERIFY(t.waitForStart());
    QVERIFY(t.isStarted());
    t.quit();
    QVERIFY(t.wait(10000));
    // The started state is dropped when the thread ends, so a finished thread does not pass for
    // one that is ready for work.
    QVERIFY(!t.isStarted());
    QVERIFY(!t.waitForStart(60000));
}

void TestVQueryThread::queuedBeforeSetupRunInOrder()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    std::unique_ptr<VQueryThread> t = startThread(false);
    QVERIFY(t);
    Recorder rec(t.get());
    // Tags a and c belong to r1 and b to r2, so the order checked below spans receivers rather
    // than holding for one of them alone.
    QObject r1, r2;

    const QString insert = QStringLiteral("INSERT INTO log (tag) VALUES (?)");
    t->execQuery(&r1, QStringLiteral("a"), insert, QString(), { QStringLiteral("a") });
    t->execQuery(&r2, QStringLiteral("b"), insert, QString(), { QStringLiteral("b") });
    t->execQuery(&r1, QStringLiteral("c"), QStringLiteral("SELECT tag FROM log ORDER BY id"));
    // The table appears only now: a statement run before the set-up would fail.
    QVERIFY(createLog(db));
    setupFromDefault(t.get());

    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 3, SorvTest::hangBound(20000));
    const QList<Entry> fin = rec.finishedEntries();
    QCOMPARE(fin[0].tag.toString(), QStringLiteral("a"));
    QCOMPARE(fin[0].receiver, &r1);
    QCOMPARE(fin[1].tag.toString(), QStringLiteral("b"));
    QCOMPARE(fin[1].receiver, &r2);
    QCOMPARE(fin[2].tag.toString(), QStringLiteral("c"));
    QCOMPARE(fin[2].receiver, &r1);
    for (const Entry& e : fin)
        QVERIFY(e.success);
    const QList<Entry> rows = rec.ofKind(QStringLiteral("result"));
    // The two inserts deliver no rows, so both entries come from the SELECT at the end of the
    // queue.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value.toString(), QStringLiteral("a"));
    QCOMPARE(rows[1].value.toString(), QStringLiteral("b"));
    // The thread used a connection of its own.
    QVERIFY(!QSqlDatabase::database(defaultName, false).isOpen());
}

void TestVQueryThread::runsOffTheCallingThread()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    Recorder rec(t.get());
    QObject receiver;

    // This thread holds a lock that the statement waits for, and lets go only
    // once it has seen the statement waiting, without returning to its event
    // loop: a statement run on this thread, at once or later, never gets it.
    const QString lock = db.name() + QStringLiteral("_gate");
    // A server lock belongs to the session that took it, so this call and the RELEASE_LOCK below
    // must use the same connection; the release answers 1 only then. Lock names are shared by the
    // whole server, hence the database name in front.
    QCOMPARE(db.scalar(QStringLiteral("SELECT GET_LOCK('%1', 0)").arg(lock)).toInt(), 1);
    t->execQuery(&receiver, QStringLiteral("gate"), QStringLiteral("SELECT GET_LOCK(?, 5)"), QString(), { lock });
    // Nothing may be delivered from inside execQuery itself.
    QVERIFY(rec.entries().isEmpty());
    // Matching by prefix leaves open how the bound lock name appears in the process list.
    const QString waiting = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                           "WHERE DB = '%1' AND INFO LIKE 'SELECT GET_LOCK(%' AND ID <> CONNECTION_ID()")
                                .arg(db.name());
    QDeadlineTimer deadline(10000);
    int count = 0;
    // A QTRY macro would process events while it waits, which is just what must not happen here.
    // The round trip of each query paces the loop.
    while ((count = db.scalar(waiting).toInt()) == 0 && !deadline.hasExpired()) {
    }
    QCOMPARE(count, 1);
    QVERIFY(rec.entries().isEmpty());
    QCOMPARE(db.scalar(QStringLiteral("SELECT RELEASE_LOCK('%1')").arg(lock)).toInt(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 1, SorvTest::hangBound(20000));
    QVERIFY(rec.finishedEntries().first().success);
    // The statement ran on the worker, yet its signals arrive on the thread the recorder lives in.
    QCOMPARE(rec.finishedEntries().first().thread, QThread::currentThread());
    const QList<Entry> rows = rec.ofKind(QStringLiteral("result"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value.toInt(), 1); // the lock came once this thread let go
}

void TestVQueryThread::signalsPerStatement_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("failureText");
    QTest::addColumn<int>("first");  // value of the first row
    QTest::addColumn<int>("rows");   // rows first, first + 1, ...
    QTest::addColumn<bool>("success");

    // The table ends at 2000, so this succeeds with an empty result: range 0 to 0, then finished.
    QTest::newRow("no rows") << "SELECT n FROM nums WHERE n > ?" << QVariantList{ 5000 } << "" << 0 << 0 << true;
    QTest::newRow("one row") << "SELECT n FROM nums WHERE n = ?" << QVariantList{ 7 } << "" << 7 << 1 << true;
    QTest::newRow("2000 rows") << "SELECT n FROM nums ORDER BY n" << QVariantList() << "" << 1 << 2000 << true;
    QTest::newRow("binds in order") << "SELECT n FROM nums WHERE n BETWEEN ? AND ? ORDER BY n"
                                    << QVariantList{ 10, 14 } << "" << 10 << 5 << true;
    // BETWEEN 14 AND 10 matches nothing, while 10 AND 14 gives five rows. Binds applied in the
    // wrong order would therefore fail both this row and the one before it.
    QTest::newRow("binds reversed") << "SELECT n FROM nums WHERE n BETWEEN ? AND ? ORDER BY n"
                                    << QVariantList{ 14, 10 } << "" << 0 << 0 << true;
    QTest::newRow("text bind") << "SELECT n FROM nums WHERE CAST(n AS CHAR) = ?"
                               << QVariantList{ QStringLiteral("42") } << "" << 42 << 1 << true;
    // A statement without a result set is reported like an empty result, including its range of 0
    // to 0.
    QTest::newRow("no result set") << "UPDATE nums SET n = n WHERE n = ?" << QVariantList{ 1 } << "" << 0 << 0 << true;
    // Without a failure text the error signal is left out, and finished with success false is the
    // only sign of the failure.
    QTest::newRow("bad statement, no text") << "SELECT * FROM no_such_table" << QVariantList() << "" << 0 << 0 << false;
    QTest::newRow("bad statement, text") << "SELECT * FROM no_such_table" << QVariantList()
                                         << "Could not load persons." << 0 << 0 << false;
}

// Checks the full sequence of one statement. For "one row" that is range 0 to 1, result 7, value
// 1, finished true. A failure with a text gives error and finished, and one without a text gives
// finished alone.
void TestVQueryThread::signalsPerStatement()
{
    QFETCH(QString, statement);
    QFETCH(QVariantList, values);
    QFETCH(QString, failureText);
    QFETCH(int, first);
    QFETCH(int, rows);
    QFETCH(bool, success);

    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbers(db));
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    Recorder rec(t.get());
    QObject receiver, other;

    t->execQuery(&receiver, QStringLiteral("load"), statement, failureText, values);
    // A statement behind it shows that nothing more of the first one follows.
    t->execQuery(&other, QStringLiteral("sentinel"), QStringLiteral("SELECT 1"));
    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 2, SorvTest::hangBound(20000));

    const QList<Entry> all = rec.entries();
    int end = 0;
    // Range, value and error carry no tag, so only their position tells which statement they
    // belong to. The finished entry of "load" is the dividing point.
    while (end < all.size() && !(all[end].kind == QLatin1String("finished") && all[end].tag == QStringLiteral("load")))
        ++end;
    QVERIFY(end < all.size());
    const QList<Entry> mine = all.mid(0, end + 1);

    int i = 0;
    if (success) {
        QVERIFY(!mine.isEmpty());
        QCOMPARE(mine[0].kind, QStringLiteral("range"));
        QCOMPARE(mine[0].number, 0);
        QCOMPARE(mine[0].number2, rows);
        i = 1;
        for (int row = 0; row < rows; ++row) {
            // Each row takes two entries, its result and its progress, so both indexes are checked
            // before either is read.
            QVERIFY(i + 1 < mine.size());
            const Entry& r = mine[i++];
            QCOMPARE(r.kind, QStringLiteral("result"));
            QCOMPARE(r.receiver, &receiver);
            QCOMPARE(r.tag.toString(), QStringLiteral("load"));
            QCOMPARE(r.number, rows);
            QCOMPARE(r.value.toInt(), first + row);
            const Entry& v = mine[i++];
            QCOMPARE(v.kind, QStringLiteral("value"));
            // Progress counts from 1 and comes after its row, so the last value equals the maximum
            // of the range.
            QCOMPARE(v.number, row + 1);
        }
    } else if (!failureText.isEmpty()) {
        QVERIFY(!mine.isEmpty());
        QCOMPARE(mine[0].kind, QStringLiteral("error"));
        // The error text is the caller's failure text, a line break, and then the server's own
        // message, which names the table.
        QVERIFY2(mine[0].text.startsWith(failureText + QLatin1Char('\n')), qPrintable(mine[0].text));
        QVERIFY2(mine[0].text.contains(QLatin1String("no_such_table")), qPrintable(mine[0].text));
        i = 1;
    }
    // Here i is the index of the finished entry, which must be the last. For "one row", range,
    // result and value bring i to 3, so the size has to be 4.
    QCOMPARE(mine.size(), i + 1);
    QCOMPARE(mine[i].kind, QStringLiteral("finished"));
    QCOMPARE(mine[i].receiver, &receiver);
    QCOMPARE(mine[i].tag.toString(), QStringLiteral("load"));
    QCOMPARE(mine[i].success, success);

    // The sentinel's own signals and nothing else.
    const QList<Entry> rest = all.mid(end + 1);
    // SELECT 1 yields range, result, value and finished.
    QCOMPARE(rest.size(), 4);
    QCOMPARE(rest.last().kind, QStringLiteral("finished"));
    QCOMPARE(rest.last().tag.toString(), QStringLiteral("sentinel"));
    QVERIFY(rest.last().success);
    QVERIFY(rec.ofKind(QStringLiteral("error")).size() == (failureText.isEmpty() ? 0 : 1));
}

void TestVQueryThread::laterSetupReconnects()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    std::unique_ptr<VQueryThread> t = startThread(false);
    QVERIFY(t);
    Recorder rec(t.get());
    QObject receiver;
    const QSqlDatabase def = QSqlDatabase::database(defaultName, false);

    // The unknown database is reported through the next statement, as a failed one with its own
    // failure text; dbSetup gives no answer by itself.
    t->dbSetup(QStringLiteral("no_such_database_here"), def.userName(), def.password(), def.hostName(), def.driverName());
    t->execQuery(&receiver, QStringLiteral("first"), QStringLiteral("SELECT DATABASE()"), QStringLiteral("Could not connect."));
    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 1, SorvTest::hangBound(20000));
    QVERIFY(!rec.finishedEntries().first().success);
    QCOMPARE(rec.ofKind(QStringLiteral("error")).size(), 1);
    QVERIFY(rec.ofKind(QStringLiteral("error")).first().text.startsWith(QLatin1String("Could not connect.\n")));

    setupFromDefault(t.get());
    t->execQuery(&receiver, QStringLiteral("second"), QStringLiteral("SELECT DATABASE()"));
    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 2, SorvTest::hangBound(20000));
    QVERIFY(rec.finishedEntries().last().success);
    const QList<Entry> rows = rec.ofKind(QStringLiteral("result"));
    // The failed statement delivered no row, so this one belongs to the second.
    QCOMPARE(rows.size(), 1);
    // The answer names the test's database, so the later values replaced the earlier ones on the
    // same running thread.
    QCOMPARE(rows.first().value.toString(), db.name());
}

void TestVQueryThread::talksUtf8mb4()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE chars (t VARCHAR(20)) DEFAULT CHARSET=utf8mb4")));
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    Recorder rec(t.get());
    QObject receiver;
    // Takes four bytes in UTF-8, one more than MySQL's older three-byte utf8 can hold, so a
    // connection using that character set could not carry it.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    t->execQuery(&receiver, QStringLiteral("set"), QStringLiteral("SELECT @@character_set_connection"));
    t->execQuery(&receiver, QStringLiteral("insert"), QStringLiteral("INSERT INTO chars VALUES (?)"),
                 QStringLiteral("Could not insert."), { clef });
    // The character is sent as a bind and compared on the server as well as read back, so both
    // directions are covered.
    t->execQuery(&receiver, QStringLiteral("read"), QStringLiteral("SELECT t FROM chars WHERE t=?"), QString(), { clef });
    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 3, SorvTest::hangBound(20000));
    QVERIFY(rec.ofKind(QStringLiteral("error")).isEmpty());
    const QList<Entry> rows = rec.ofKind(QStringLiteral("result"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).value.toString(), QStringLiteral("utf8mb4"));
    QCOMPARE(rows.at(1).value.toString(), clef);
}

void TestVQueryThread::cancelAbortsRunningStatement()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    Recorder rec(t.get());
    QObject receiver;
    const QString sleep = QStringLiteral("SELECT SLEEP(5)");

    t->execQuery(&receiver, QStringLiteral("sleep"), sleep, QStringLiteral("Could not sleep."));
    t->execQuery(&receiver, QStringLiteral("queued1"), QStringLiteral("SELECT 1"));
    t->execQuery(&receiver, QStringLiteral("queued2"), QStringLiteral("SELECT 2"), QStringLiteral("Could not select."));
    // Cancelling before the server runs the statement would only test the dropping of a queued
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(db, sleep), 1, SorvTest::hangBound(20000));

    QElapsedTimer clock;
    clock.start();
    // The running statement still reports finished, with success false, but no error signal even
    // though it has a failure text. The two queued behind it get no signal at all, not even
    // finished.
    t->cancelQuery();
    // Well below the five seconds the statement would take.
    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 1, 2500);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    const Entry fin = rec.finishedEntries().first();
    QCOMPARE(fin.tag.toString(), QStringLiteral("sleep"));
    QCOMPARE(fin.receiver, &receiver);
    QVERIFY(!fin.success);
    QCOMPARE(runningStatements(db, sleep), 0);

    // The thread goes on with what comes after the cancel; the dropped
    // statements never show up.
    t->execQuery(&receiver, QStringLiteral("after"), QStringLiteral("SELECT 3"));
    // Two in total, "sleep" and "after": the dropped statements do not add to the count.
    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 2, SorvTest::hangBound(20000));
    const Entry after = rec.finishedEntries().last();
    QCOMPARE(after.tag.toString(), QStringLiteral("after"));
    QVERIFY(after.success);
    QVERIFY(rec.forTag(QStringLiteral("queued1")).isEmpty());
    QVERIFY(rec.forTag(QStringLiteral("queued2")).isEmpty());
    QVERIFY(rec.ofKind(QStringLiteral("error")).isEmpty());
    const QList<Entry> rows = rec.ofKind(QStringLiteral("result"));
    // The only row is that of "after", so the aborted SLEEP did not pass for a statement with a
    // result.
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value.toInt(), 3);
}

void TestVQueryThread::deletedReceiverGetsNothing_data()
{
    // Selects the moment of deletion. 0 also holds back the connection values, 1 puts a sleeping
    // statement in front, and 2 waits until the rows have been built but not delivered.
    QTest::addColumn<int>("when");
    QTest::newRow("queued before the set-up") << 0;
    QTest::newRow("queued behind a running statement") << 1;
    QTest::newRow("rows already on their way") << 2;
}

void TestVQueryThread::deletedReceiverGetsNothing()
{
    QFETCH(int, when);
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbersAndLog(db));
    std::unique_ptr<VQueryThread> t = startThread(when != 0);
    QVERIFY(t);
    Recorder rec(t.get());
    QObject other;

    // The second receiver is built in the very storage of the first one.
    alignas(QObject) unsigned char storage[sizeof(QObject)];
    // With both objects at one address, a receiver known by its pointer alone would let the second
    // get the rows of the first. Objects built this way need explicit destructor calls, because
    // the array only gives back its bytes.
    QObject* a = new (storage) QObject;
    if (when == 1)
        t->execQuery(&other, QStringLiteral("sleep"), QStringLiteral("SELECT SLEEP(0.3)"));
    t->execQuery(a, QStringLiteral("select"), QStringLiteral("SELECT n FROM nums WHERE n <= 20"));
    if (when == 2) {
        // Once the marker is in, all of a's rows have been handed over.
        t->execQuery(&other, QStringLiteral("mark"), QStringLiteral("INSERT INTO log (tag) VALUES ('m')"));
        QDeadlineTimer deadline(10000);
        while (db.scalar(QStringLiteral("SELECT COUNT(*) FROM log")).toInt() == 0 && !deadline.hasExpired()) {
        }
        // The polling loop ran no events, so the rows are still pending when their receiver is
        // destroyed below.
        QVERIFY(rec.entries().isEmpty());
    }
    a->~QObject();
    QObject* b = new (storage) QObject;
    QCOMPARE(static_cast<void*>(b), static_cast<void*>(storage));
    if (when == 0)
        setupFromDefault(t.get());
    t->execQuery(b, QStringLiteral("own"), QStringLiteral("SELECT 99"));

    // "own" is last in the queue, so once it has finished, whatever came before it has been
    // delivered or dropped.
    QTRY_VERIFY_WITH_TIMEOUT(!rec.forTag(QStringLiteral("own")).isEmpty()
                                 && rec.forTag(QStringLiteral("own")).last().kind == QLatin1String("finished"),
                             SorvTest::hangBound(20000));
    b->~QObject();

    QVERIFY(rec.forTag(QStringLiteral("select")).isEmpty());
    QList<Entry> toB;
    for (const Entry& e : rec.entries())
        if (e.receiver == static_cast<void*>(storage))
            toB << e;
    // Range and value entries have no receiver, so SELECT 99 leaves two entries with this address:
    // its row and its finished.
    QCOMPARE(toB.size(), 2);
    QCOMPARE(toB[0].kind, QStringLiteral("result"));
    QCOMPARE(toB[0].value.toInt(), 99);
    QCOMPARE(toB[1].kind, QStringLiteral("finished"));
    QVERIFY(toB[1].success);
    // Progress of the dropped request does not show either: one range for
    // every statement delivered.
    QCOMPARE(rec.ofKind(QStringLiteral("range")).size(), rec.finishedCount());
}

void TestVQueryThread::receiverInAnotherThread()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbers(db));
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    QThread home;
    home.start();
    Recorder* rec = new Recorder(t.get());
    // Moved before the first statement is queued, so that no signal is delivered on this thread.
    // Qt allows the move only for an object without a parent.
    rec->moveToThread(&home);

    t->execQuery(rec, QStringLiteral("first"), QStringLiteral("SELECT n FROM nums WHERE n <= 50 ORDER BY n"));
    t->execQuery(rec, QStringLiteral("second"), QStringLiteral("SELECT n FROM nums WHERE n > 1990 ORDER BY n"));
    QTRY_COMPARE_WITH_TIMEOUT(rec->finishedCount(), 2, SorvTest::hangBound(20000));
    home.quit();
    // After this no slot can run any more, so the list read below is final.
    QVERIFY(home.wait(10000));

    const QList<Entry> all = rec->entries();
    for (const Entry& e : all)
        QCOMPARE(e.thread, &home);
    const QList<Entry> rows = rec->ofKind(QStringLiteral("result"));
    // 50 rows from the first statement and 10 from the second, 1991 to 2000.
    QCOMPARE(rows.size(), 60);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(rows[i].value.toInt(), i + 1);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(rows[50 + i].value.toInt(), 1991 + i);
    QCOMPARE(rec->finishedEntries().first().tag.toString(), QStringLiteral("first"));
    QCOMPARE(all.last().tag.toString(), QStringLiteral("second"));
    // Its thread has ended, so no event can reach the object while this thread deletes it.
    delete rec;
}

void TestVQueryThread::channelCarriesOnlyItsReceiver()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbers(db));
    std::unique_ptr<VQueryThread> t = startThread(false);
    QVERIFY(t);
    Recorder rec(t.get());
    QObject a;
    QObject b;
    VQueryChannel* channelA = t->channel(&a);
    // A second request returns the same object, which lets the spies below ask for b's channel
    // twice. As a child of its receiver, the channel is deleted along with it.
    QCOMPARE(t->channel(&a), channelA);
    QCOMPARE(channelA->parent(), &a);
    QSignalSpy rowsA(channelA, &VQueryChannel::result);
    QSignalSpy doneA(channelA, &VQueryChannel::finished);
    QSignalSpy rowsB(t->channel(&b), &VQueryChannel::result);
    QSignalSpy doneB(t->channel(&b), &VQueryChannel::finished);

    // The third receiver goes before its rows come, and one is built in its
    // place with a channel of its own.
    alignas(QObject) unsigned char storage[sizeof(QObject)];
    QObject* gone = new (storage) QObject;
    // Gives this receiver a channel too, so that its deletion leaves behind an address which once
    // had one.
    t->channel(gone);
    t->execQuery(&a, QStringLiteral("a"), QStringLiteral("SELECT n FROM nums WHERE n <= 5 ORDER BY n"));
    t->execQuery(gone, QStringLiteral("gone"), QStringLiteral("SELECT n FROM nums WHERE n <= 7"));
    t->execQuery(&b, QStringLiteral("b"), QStringLiteral("SELECT n FROM nums WHERE n > 1997 ORDER BY n"));
    t->execQuery(&b, QStringLiteral("fails"), QStringLiteral("SELECT nothing FROM nowhere"));
    gone->~QObject();
    QObject* successor = new (storage) QObject;
    // The address is the same as before, but the channel must be a new one, since the old one was
    // deleted with its parent.
    QSignalSpy rowsSuccessor(t->channel(successor), &VQueryChannel::result);
    // Set up only now, so that the four statements were still queued when the receiver went away.
    setupFromDefault(t.get());
    // Three of the four report: "a", "b" and "fails". They bring 5 + 3 = 8 rows, and the 7 rows of
    // "gone" appear nowhere.
    QTRY_COMPARE_WITH_TIMEOUT(rec.finishedCount(), 3, SorvTest::hangBound(20000));

    QCOMPARE(rowsA.size(), 5);
    for (int i = 0; i < rowsA.size(); ++i) {
        // A spy keeps the arguments by position: receiver, tag, then the size or the success flag,
        // and for rows the record at index 3.
        QCOMPARE(rowsA.at(i).at(0).value<QObject*>(), &a);
        QCOMPARE(rowsA.at(i).at(3).value<QSqlRecord>().value(0).toInt(), i + 1);
    }
    QCOMPARE(doneA.size(), 1);
    QCOMPARE(doneA.first().at(2).toBool(), true);
    QCOMPARE(rowsB.size(), 3);
    QCOMPARE(rowsB.last().at(3).value<QSqlRecord>().value(0).toInt(), 2000);
    // A failed statement reports finished on the channel as well, so b has two.
    QCOMPARE(doneB.size(), 2);
    QCOMPARE(doneB.last().at(1).toString(), QStringLiteral("fails"));
    QCOMPARE(doneB.last().at(2).toBool(), false);
    QVERIFY(rowsSuccessor.isEmpty());
    // The thread's own signals still carry every row.
    QCOMPARE(rec.ofKind(QStringLiteral("result")).size(), 8);
    successor->~QObject();
}

void TestVQueryThread::manyRowsLeaveRoomForOtherEvents()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbersAndLog(db));
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    QObject receiver;
    QObject other;
    int rows = 0;
    // Stays -1 until the timer has run, which tells "not yet" apart from a run at 0 rows.
    int rowsWhenTimerRan = -1;
    // The signal is emitted for any receiver of the thread, so the slot filters by address. Naming
    // receiver as the context makes the lambda run on this thread.
    connect(t.get(), &VQueryThread::result, &receiver, [&](QObject* to, const QVariant&, int, const QSqlRecord&) {
        if (to != &receiver)
            return;
        // Each row takes a while, as a row that becomes a medium does.
        if (++rows == 1)
            QTimer::singleShot(0, &receiver, [&] { rowsWhenTimerRan = rows; });
        // 2000 rows at 200 microseconds or more take at least 0.4 seconds, long enough for a timer
        // to come in between.
        QThread::usleep(200);
    });
    t->execQuery(&receiver, QStringLiteral("rows"), QStringLiteral("SELECT n FROM nums ORDER BY n"));
    t->execQuery(&other, QStringLiteral("mark"), QStringLiteral("INSERT INTO log (tag) VALUES ('m')"));
    // Every row is waiting for this thread before the first one is handled.
    QDeadlineTimer deadline(10000);
    while (db.scalar(QStringLiteral("SELECT COUNT(*) FROM log")).toInt() == 0 && !deadline.hasExpired()) {
    }
    QTRY_COMPARE_WITH_TIMEOUT(rows, 2000, SorvTest::hangBound(20000));
    // Waited for separately, because a timer held back to the end would still fire here. It would
    // then record 2000 and fail the check below.
    QTRY_VERIFY_WITH_TIMEOUT(rowsWhenTimerRan >= 0, SorvTest::hangBound(20000));
    // The timer came in between, long before the last row.
    QVERIFY2(rowsWhenTimerRan < 2000, qPrintable(QString::number(rowsWhenTimerRan)));
}

void TestVQueryThread::timersTurnBetweenSlices()
{
    // Rows are handed out in slices of time. A timer (the window's, which
    // repaints and takes input) must run between any two slices, as posted
    // events do: where it waited for two, the longest pause a user feels
    // would be twice a slice.
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbersAndLog(db));
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    QObject receiver;
    QObject other;
    int rows = 0;
    connect(t.get(), &VQueryThread::result, &receiver, [&](QObject* to, const QVariant&, int, const QSqlRecord&) {
        if (to == &receiver) {
            ++rows;
            QThread::usleep(200);
        }
    });
    t->execQuery(&receiver, QStringLiteral("rows"), QStringLiteral("SELECT n FROM nums ORDER BY n"));
    t->execQuery(&other, QStringLiteral("mark"), QStringLiteral("INSERT INTO log (tag) VALUES ('m')"));
    // Every row is waiting for this thread before the first one is handled.
    QDeadlineTimer deadline(SorvTest::hangBound(10000));
    while (db.scalar(QStringLiteral("SELECT COUNT(*) FROM log")).toInt() == 0 && !deadline.hasExpired()) {
    }

    // The most rows handed out between two runs of a timer, and between two
    // runs of a posted event that posts itself again: one slice at most.
    int mostPerTick = 0;
    int mostPerPost = 0;
    int atTick = 0;
    int atPost = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] {
        // The difference is the number of rows since the last tick: 150 at one tick and 230 at the
        // next give 80.
        mostPerTick = qMax(mostPerTick, rows - atTick);
        atTick = rows;
    });
    ticker.start(1);
    // Posts itself again from inside its own run, so one such event is waiting until the last row
    // is in. It works on this function's variables by reference and stops by itself at 2000 rows.
    std::function<void()> post = [&] {
        mostPerPost = qMax(mostPerPost, rows - atPost);
        atPost = rows;
        if (rows < 2000)
            QMetaObject::invokeMethod(&other, post, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&other, post, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(rows, 2000, SorvTest::hangBound(20000));
    QVERIFY(mostPerPost > 0);
    // Ticks may see less than one and a half times what posted events see, multiplied out to stay
    // with integers. With 60 rows per post, 80 per tick pass (160 < 180), while a timer waiting
    // for two slices sees 120 and fails (240 against 180).
    QVERIFY2(mostPerTick * 2 < mostPerPost * 3,
             qPrintable(QStringLiteral("%1 rows between two ticks, %2 between two posted events")
                            .arg(mostPerTick)
                            .arg(mostPerPost)));
}

void TestVQueryThread::largeResultWaitsForItsReceiver()
{
    // A receiver slower than the worker: the worker builds the rows as the
    // receiver takes them, instead of all of them ahead, and the statement
    // queued after the large one runs only near its end.
    const int total = 20000;
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbersAndLog(db, total));
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    QObject receiver;
    QObject other;
    int rows = 0;
    int rowsWhenLogged = -1;
    bool inOrder = true;
    connect(t.get(), &VQueryThread::result, &receiver, [&](QObject* to, const QVariant&, int, const QSqlRecord& record) {
        if (to != &receiver)
            return;
        // Compared before the count goes up: the first row must be 1, when rows is still 0.
        inOrder = inOrder && record.value(0).toInt() == rows + 1;
        ++rows;
        // The log is looked at every 500 rows only, at most 40 times, because each look is a query
        // made while the worker waits for this thread. The noted count is therefore a multiple of
        // 500.
        if (rowsWhenLogged < 0 && rows % 500 == 0 && db.scalar(QStringLiteral("SELECT COUNT(*) FROM log")).toInt() > 0)
            rowsWhenLogged = rows;
        QThread::usleep(20);
    });
    t->execQuery(&receiver, QStringLiteral("rows"), QStringLiteral("SELECT n FROM nums ORDER BY n"));
    t->execQuery(&other, QStringLiteral("mark"), QStringLiteral("INSERT INTO log (tag) VALUES ('m')"));
    QTRY_COMPARE_WITH_TIMEOUT(rows, total, SorvTest::hangBound(60000));
    QVERIFY(inOrder);
    // A negative value means the log was still empty at each look, which is fine. Otherwise the
    // entry must turn up after row 10,000: 19,500 passes, while 500 would mean the rows had been
    // built far ahead.
    QVERIFY2(rowsWhenLogged < 0 || rowsWhenLogged > total / 2, qPrintable(QString::number(rowsWhenLogged)));
}

void TestVQueryThread::blockedReceiverThreadDoesNotHoldTheWorker()
{
    // The receivers' thread stops the query thread without a cancel while a
    // large result waits for it: the worker must not wait for that thread
    // for good, or both wait on each other.
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(createNumbers(db, 20000));
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    QObject receiver;
    int rows = 0;
    connect(t.get(), &VQueryThread::result, &receiver, [&](QObject* to, const QVariant&, int, const QSqlRecord&) {
        if (to == &receiver)
            ++rows;
    });
    // The statement waits on the server until this test lets it go, so that
    // the worker is inside it when the thread is told to quit.
    // (Named by the database: no quotes, as the statement is looked up by its text.)
    QVERIFY(db.exec(QStringLiteral("DO GET_LOCK(DATABASE(), 10)")));
    // Waits up to 30 seconds for the lock this test holds and selects rows once it gets it, so the
    // large result starts to come only after the release.
    const QString statement = QStringLiteral("SELECT n FROM nums WHERE GET_LOCK(DATABASE(), 30) = 1 ORDER BY n");
    t->execQuery(&receiver, QStringLiteral("rows"), statement);
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(db, statement), 1, SorvTest::hangBound(20000));
    // Quit comes before the release, so the request is already there when the worker gets its
    // rows.
    t->quit();
    QVERIFY(db.exec(QStringLiteral("DO RELEASE_LOCK(DATABASE())")));
    // This thread blocks here and takes no rows, so the wait succeeds only if the worker gives up
    // on handing them over.
    QVERIFY(t->wait(30000));
    // No event loop has run since the lock was released, so not a single row can have been
    // delivered.
    QCOMPARE(rows, 0);
}

void TestVQueryThread::destroyWhileRunning()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    const QString sleep = QStringLiteral("SELECT SLEEP(5)");
    std::unique_ptr<VQueryThread> t = startThread();
    QVERIFY(t);
    QObject receiver;
    t->execQuery(&receiver, QStringLiteral("sleep"), sleep);
    t->execQuery(&receiver, QStringLiteral("queued"), QStringLiteral("SELECT 1"));
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(db, sleep), 1, SorvTest::hangBound(20000));

    QElapsedTimer clock;
    clock.start();
    // Destruction alone has to end the sleeping statement, as neither quit nor cancelQuery comes
    // before it. A destructor that waited the statement out would take about five seconds and miss
    // the limit below.
    t.reset();
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    // The server sends the error before it clears the statement from its list.
    QTRY_COMPARE_WITH_TIMEOUT(runningStatements(db, sleep), 0, 1000);
    QVERIFY2(queryThreadConnections().isEmpty(), qPrintable(queryThreadConnections().join(QLatin1Char(' '))));
}

// Gives the tests a QCoreApplication, which is enough for event loops and timers and needs no
// display. The moc output is included below because classes with Q_OBJECT are defined in this
// source file.
QTEST_GUILESS_MAIN(TestVQueryThread)
#include "tst_vquerythread.moc"
