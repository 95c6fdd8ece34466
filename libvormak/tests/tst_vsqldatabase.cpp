/*
 * Exercises the default database connection as VSqlDatabase hands it out: a handle that opens
 * nothing by itself, separate copies for worker threads, values read from and saved to QSettings,
 * a change of values or driver on a live connection, and the character set after opening. The
 * tests share one connection in Qt's process-wide registry, so init() removes it first and each
 * test then builds the state it needs. Worker threads fill in a Seen record that the main thread
 * reads only after waiting for them. Qt's complaints about misused connections are collected by a
 * message handler installed for that one test.
 */
#include "vsqldatabase.h"

#include "settingssandbox.h"
#include "testdatabase.h"

#include <QFile>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

namespace {

// Holds the name Qt gives a connection added without one, so that lookups and comparisons with
// connectionName() mean that very connection.
const QString defaultName = QLatin1String(QSqlDatabase::defaultConnection);

// Takes the default connection out of Qt's registry, closed first; does nothing where there is
// none, so it can be called at any time.
void removeDefaultConnection()
{
    if (!QSqlDatabase::contains(defaultName))
        return;
    // The handle is a temporary that dies with this statement. A local variable would still refer
    // to the connection in the next line, and Qt would warn that it is still in use.
    QSqlDatabase::database(defaultName, false).close();
    QSqlDatabase::removeDatabase(defaultName);
}

// Collects Qt's warnings about connections used from the wrong thread or
// removed while still in use.
QStringList connectionWarnings;
// Filled in from qInstallMessageHandler() before the worker threads start, as recordWarnings()
// calls it for every message.
QtMessageHandler previousHandler = nullptr;
// Keeps the matching texts and passes every message on, so the test log shows the same as without
// this handler.
void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("still in use")) || text.contains(QLatin1String("does not belong to the calling thread")))
        connectionWarnings << text;
    previousHandler(type, context, text);
}

// What a worker thread saw of its copy of the default connection.
struct Seen
{
    // The defaults are values the test rejects (not valid, open at first, not opened, not listed),
    // so a record that no thread filled in cannot pass for a good one.
    bool valid = false;
    bool openAtFirst = true;
    QString name;
    // The name from a second call on the same thread; it equals the first, since a thread keeps
    // one copy and does not get a new one per call.
    QString nameAgain;
    QString driver;
    QString host;
    int port = 0;
    QString options;
    QString database;
    QString user;
    bool opened = false;
    // The server's own answer to which database is in use, whereas "database" is only the value
    // set in the handle.
    QString serverDatabase;
    bool listedWhileRunning = false;
};

// Runs in the worker thread and writes to a record owned by the caller, which must outlive the
// thread. The handle's state is read before open() is called, so openAtFirst tells how the copy
// was handed out.
void inspectCopy(Seen* seen)
{
    VSqlDatabase copy = VSqlDatabase::database();
    seen->valid = copy.isValid();
    seen->openAtFirst = copy.isOpen();
    seen->name = copy.connectionName();
    seen->nameAgain = VSqlDatabase::database().connectionName();
    seen->driver = copy.driverName();
    seen->host = copy.hostName();
    seen->port = copy.port();
    seen->options = copy.connectOptions();
    seen->database = copy.databaseName();
    seen->user = copy.userName();
    seen->opened = copy.open();
    if (seen->opened) {
        QSqlQuery q(copy);
        if (q.exec(QStringLiteral("SELECT DATABASE()")) && q.next())
            seen->serverDatabase = q.value(0).toString();
    }
    // Has to be noted while the thread runs: the main thread looks only after its end, when the
    // name is expected to be gone from the list.
    seen->listedWhileRunning = QSqlDatabase::connectionNames().contains(seen->name);
    // Left open on purpose: the end of the thread has to close and remove it.
}

}

class TestVSqlDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void neverOpens_data();
    void neverOpens();
    void workerThreadsGetOwnCopies();
    void setupDefaultConnection_data();
    void setupDefaultConnection();
    void saveDefaultConnection();
    void configureClosesAndSwitchesDriver();
    void connectionsTalkUtf8mb4();
};

// QtTest calls this before every test function and every data row, so no row inherits the
// connection of the one before.
void TestVSqlDatabase::init()
{
    removeDefaultConnection();
}

void TestVSqlDatabase::neverOpens_data()
{
    QTest::addColumn<bool>("openBefore");
    QTest::newRow("closed stays closed") << false;
    QTest::newRow("open stays open") << true;
}

void TestVSqlDatabase::neverOpens()
{
    QFETCH(bool, openBefore);
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    // The second argument false keeps this lookup from opening the connection; Qt's default is to
    // open it, which would spoil the row that expects it closed.
    QSqlDatabase def = QSqlDatabase::database(defaultName, false);
    if (openBefore) {
        QVERIFY(def.open());
        // A user variable lives in one server session only. Reading 41 back through the other
        // handle shows that both use the same session; a fresh one would give NULL, which toInt()
        // turns into 0.
        QSqlQuery set(def);
        QVERIFY(set.exec(QStringLiteral("SET @marker = 41")));
    }

    VSqlDatabase handle = VSqlDatabase::database();
    QVERIFY(handle.isValid());
    QCOMPARE(handle.connectionName(), defaultName);
    QCOMPARE(handle.isOpen(), openBefore);
    QCOMPARE(def.isOpen(), openBefore);
    if (openBefore) {
        // The very same session, not a fresh connection.
        QSqlQuery q(handle);
        QVERIFY(q.exec(QStringLiteral("SELECT @marker")) && q.next());
        QCOMPARE(q.value(0).toInt(), 41);
    }
}

void TestVSqlDatabase::workerThreadsGetOwnCopies()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QSqlDatabase def = QSqlDatabase::database(defaultName, false);
    def.setPort(3307); // ignored on the socket, but must be copied
    const QString options = def.connectOptions();
    // The port 3307 set above does no harm only while the connection goes through the socket, so
    // this is checked before the threads open their copies.
    QVERIFY(options.startsWith(QLatin1String("UNIX_SOCKET=")));

    connectionWarnings.clear();
    previousHandler = qInstallMessageHandler(recordWarnings);
    Seen seen[2];
    // Each thread gets an array element of its own, so the two records need no lock.
    QThread* threads[2] = { QThread::create(inspectCopy, &seen[0]), QThread::create(inspectCopy, &seen[1]) };
    for (QThread* t : threads)
        t->start();
    // Once wait() has returned, the records may be read, and the checks below see the registry as
    // it is after both threads have ended.
    for (QThread* t : threads) {
        QVERIFY(t->wait(20000));
        delete t;
    }
    qInstallMessageHandler(previousHandler);

    for (const Seen& s : seen) {
        QVERIFY(s.valid);
        // The copy starts closed and opening it is up to the thread, as with the handle in
        // neverOpens().
        QVERIFY(!s.openAtFirst);
        QVERIFY(s.name != defaultName);
        QCOMPARE(s.nameAgain, s.name);
        QCOMPARE(s.driver, QStringLiteral("QMYSQL"));
        QCOMPARE(s.host, QStringLiteral("localhost"));
        QCOMPARE(s.port, 3307);
        QCOMPARE(s.options, options);
        QCOMPARE(s.database, db.name());
        QCOMPARE(s.user, QStringLiteral("root"));
        QVERIFY(s.opened);
        QCOMPARE(s.serverDatabase, db.name());
        QVERIFY(s.listedWhileRunning);
        QVERIFY2(!QSqlDatabase::connectionNames().contains(s.name), qPrintable(s.name));
    }
    // Two threads running at once must not share a name, since Qt's registry would replace the
    // first connection by the second.
    QVERIFY(seen[0].name != seen[1].name);
    QVERIFY(!def.isOpen());
    QVERIFY2(connectionWarnings.isEmpty(), qPrintable(connectionWarnings.join(QLatin1Char('\n'))));
}

// Each row gives the stored settings, whether a connection is there already, and the values the
// default connection must have afterwards.
void TestVSqlDatabase::setupDefaultConnection_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("options");

    // Holds no driver, so it serves the row in which QMYSQL is filled in; withDriver is the same
    // map with QSQLITE added.
    const QVariantMap stored{
        { QStringLiteral("host"), QStringLiteral("db.example") }, { QStringLiteral("port"), 3310 },
        { QStringLiteral("name"), QStringLiteral("media") }, { QStringLiteral("user"), QStringLiteral("alice") },
        { QStringLiteral("password"), QStringLiteral("s3cret") },
        { QStringLiteral("options"), QStringLiteral("UNIX_SOCKET=/tmp/x.sock") } };
    QVariantMap withDriver = stored;
    withDriver.insert(QStringLiteral("driver"), QStringLiteral("QSQLITE"));

    // Port -1 is what Qt reports for a connection whose port was never set.
    QTest::newRow("no settings") << false << QVariantMap() << "QMYSQL" << "" << -1 << "" << "" << "" << "";
    QTest::newRow("driver unset") << false << stored << "QMYSQL" << "db.example" << 3310 << "media"
                                  << "alice" << "s3cret" << "UNIX_SOCKET=/tmp/x.sock";
    QTest::newRow("driver set") << false << withDriver << "QSQLITE" << "db.example" << 3310 << "media"
                                << "alice" << "s3cret" << "UNIX_SOCKET=/tmp/x.sock";
    // The settings say QSQLITE and port 3310, yet QMYSQL and 4000 are expected: a connection that
    // exists is left as it is and the settings are not applied.
    QTest::newRow("existing connection kept") << true << withDriver << "QMYSQL" << "keep.example" << 4000
                                              << "kept" << "bob" << "" << "";
}

void TestVSqlDatabase::setupDefaultConnection()
{
    QFETCH(bool, existing);
    QFETCH(QVariantMap, settings);
    SorvTest::SettingsSandbox sandbox;
    {
        // The block ends the life of this QSettings object, which writes its values out before the
        // code under test reads them.
        QSettings s;
        s.beginGroup(QStringLiteral("database"));
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            s.setValue(it.key(), it.value());
    }
    if (existing) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"));
        db.setHostName(QStringLiteral("keep.example"));
        db.setPort(4000);
        db.setDatabaseName(QStringLiteral("kept"));
        db.setUserName(QStringLiteral("bob"));
    }

    QVERIFY(VSqlDatabase::setupDefaultConnection());

    const QSqlDatabase db = QSqlDatabase::database(defaultName, false);
    QVERIFY(!db.isOpen());
    // QTEST compares with the column of that name in the current data row.
    QTEST(db.driverName(), "driver");
    QTEST(db.hostName(), "host");
    QTEST(db.port(), "port");
    QTEST(db.databaseName(), "name");
    QTEST(db.userName(), "user");
    QTEST(db.password(), "password");
    QTEST(db.connectOptions(), "options");
}

void TestVSqlDatabase::saveDefaultConnection()
{
    SorvTest::SettingsSandbox sandbox;
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QStringLiteral("db.example"), 3310,
                                             QStringLiteral("media"), QStringLiteral("alice"),
                                             QStringLiteral("s3cret"), QStringLiteral("UNIX_SOCKET=/tmp/x.sock"));
    VSqlDatabase::saveDefaultConnection();

    QSettings s;
    QCOMPARE(s.value(QStringLiteral("database/driver")).toString(), QStringLiteral("QMYSQL"));
    QCOMPARE(s.value(QStringLiteral("database/host")).toString(), QStringLiteral("db.example"));
    QCOMPARE(s.value(QStringLiteral("database/port")).toInt(), 3310);
    QCOMPARE(s.value(QStringLiteral("database/name")).toString(), QStringLiteral("media"));
    QCOMPARE(s.value(QStringLiteral("database/user")).toString(), QStringLiteral("alice"));
    QCOMPARE(s.value(QStringLiteral("database/password")).toString(), QStringLiteral("s3cret"));
    QCOMPARE(s.value(QStringLiteral("database/options")).toString(), QStringLiteral("UNIX_SOCKET=/tmp/x.sock"));

    // The file holds a password: nobody but its owner may read it.
    const QFile::Permissions perms = QFile::permissions(s.fileName());
    QVERIFY(perms & QFile::ReadOwner);
    QVERIFY(perms & QFile::WriteOwner);
    // Masks out the owner's bits, so any right of the group or of others leaves a value other than
    // 0.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(int(perms & others), 0);

    // And it comes back in a later session.
    removeDefaultConnection();
    // The connection was removed first because an existing one would be kept, and the values below
    // would then prove nothing about the settings.
    QVERIFY(VSqlDatabase::setupDefaultConnection());
    const QSqlDatabase db = QSqlDatabase::database(defaultName, false);
    QCOMPARE(db.hostName(), QStringLiteral("db.example"));
    QCOMPARE(db.port(), 3310);
    QCOMPARE(db.password(), QStringLiteral("s3cret"));
}

void TestVSqlDatabase::configureClosesAndSwitchesDriver()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(QSqlDatabase::database(defaultName, false).open());
    // Carries the way to the test server; without these options the connection configured below
    // could not be opened again.
    const QString options = QSqlDatabase::database(defaultName, false).connectOptions();

    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QStringLiteral("localhost"), 3307,
                                             db.name(), QStringLiteral("root"), QString(), options);
    {
        // The block drops this handle before the driver is switched. A connection's driver is
        // fixed when it is added, so a switch means removing it, and no handle may be left then.
        QSqlDatabase def = QSqlDatabase::database(defaultName, false);
        QVERIFY(!def.isOpen());
        QCOMPARE(def.port(), 3307);
        QVERIFY(def.open()); // the new values work
        def.close();
    }

    if (!QSqlDatabase::drivers().contains(QStringLiteral("QSQLITE")))
        QSKIP("No second driver to switch to");
    // Declared before the handle below and so destroyed after it: the SQLite file is closed when
    // its directory is deleted.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.sqlite"));
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QSQLITE"), QString(), -1, file, QString(), QString(), QString());
    QSqlDatabase def = QSqlDatabase::database(defaultName, false);
    QCOMPARE(def.driverName(), QStringLiteral("QSQLITE"));
    QVERIFY(!def.isOpen());
    QVERIFY(def.open());
    def.close();
}

// Qt's driver settles on three-byte utf8 with MariaDB's client library;
// every connection the framework opens must carry four-byte characters.
void TestVSqlDatabase::connectionsTalkUtf8mb4()
{
    SorvTest::TestDatabase db;
    SORV_REQUIRE_DATABASE(db);
    QVERIFY(db.exec(QStringLiteral("CREATE TABLE chars (t VARCHAR(20)) DEFAULT CHARSET=utf8mb4")));
    // The clef takes four bytes in UTF-8 (F0 9D 84 9E), one more than a three-byte character set
    // can store.
    const QString clef = QString::fromUtf8("Suite \xF0\x9D\x84\x9E");

    // Returns the bare character set name only if writing and finding the clef both worked. A
    // failure gives the server's error or a longer text such as "utf8mb4 not found again", so one
    // comparison with "utf8mb4" covers every step.
    auto roundTrip = [&](QSqlDatabase connection) -> QString {
        QSqlQuery q(connection);
        if (!q.exec(QStringLiteral("SELECT @@character_set_connection")) || !q.next())
            return q.lastError().text();
        const QString charset = q.value(0).toString();
        q.prepare(QStringLiteral("INSERT INTO chars VALUES (?)"));
        q.addBindValue(clef);
        if (!q.exec())
            return charset + QLatin1Char(' ') + q.lastError().text();
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM chars WHERE t=?"));
        q.addBindValue(clef);
        // Asks for at least one row, not exactly one, as the rows of earlier calls are still in
        // the table.
        if (!q.exec() || !q.next() || q.value(0).toInt() < 1)
            return charset + QStringLiteral(" not found again");
        return charset;
    };

    VSqlDatabase def = VSqlDatabase::database();
    QVERIFY(def.open());
    QCOMPARE(roundTrip(def), QStringLiteral("utf8mb4"));
    // Opened again through the plain handle's open: the same rule holds.
    def.close();
    QVERIFY(VSqlDatabase::openConnection(def));
    QCOMPARE(roundTrip(def), QStringLiteral("utf8mb4"));

    // A worker thread's own copy of the default connection.
    QString onThread;
    // The copy is fetched inside the thread because a Qt connection may be used only by the thread
    // that created it. onThread is read after wait(), so it needs no lock.
    QThread* worker = QThread::create([&] {
        VSqlDatabase copy = VSqlDatabase::database();
        onThread = copy.open() ? roundTrip(copy) : copy.lastError().text();
        copy.close();
    });
    worker->start();
    QVERIFY(worker->wait(20000));
    delete worker;
    QCOMPARE(onThread, QStringLiteral("utf8mb4"));
    // Three calls of roundTrip(), each storing one row, from two threads in the same table.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM chars")).toInt(), 3);
    def.close();
}

QTEST_GUILESS_MAIN(TestVSqlDatabase)
#include "tst_vsqldatabase.moc"
