// Statements kept prepared for the session of a connection: used again while
// the session lasts, never run on a session that is gone, and never shared
// by two uses at once.

#include "model/cachedstatement.h"

#include <testdatabase.h>

#include <vsqldatabase.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// The tests use these same texts again and again, since a kept statement can be found only by a
// use with the same SQL.
const QString Insert = QStringLiteral("INSERT INTO notes (text) VALUES (:text)");
const QString Find = QStringLiteral("SELECT text FROM notes WHERE text=:text");

// How often the server prepared a statement for db's session so far.
int prepares(const QSqlDatabase& db)
{
    // Run straight from its text and not prepared, so that asking does not raise the count being
    // read. The row holds the name and then the value; -1 means it could not be read.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'")) || !query.first())
        return -1;
    return query.value(1).toInt();
}

bool insert(const QSqlDatabase& db, const QString& text, QString* error = nullptr)
{
    // Lives only for this call. Whatever is kept for the next call with the same SQL therefore
    // lies outside this object.
    CachedStatement statement(db, Insert);
    statement.bindValue(QStringLiteral(":text"), text);
    const bool ran = statement.exec();
    // Read while the statement still exists, and set on success too, so an earlier text does not
    // linger.
    if (error)
        *error = statement.query().lastError().text();
    return ran;
}

}

class TestCachedStatement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void keptForTheSession_data();
    void keptForTheSession();
    void droppedSessionRunsNothing();
    void nestedUseHasItsOwnQuery();
    void removedConnectionTakesItsStatements();
    void otherThreadKeepsNothing();

private:
    QStringList notes() const;

    std::unique_ptr<SorvTest::TestDatabase> db;
};

void TestCachedStatement::initTestCase()
{
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("cachedstmt"));
    SORV_REQUIRE_DATABASE(*db);
    // The growing id lets notes() return the texts in the order they were inserted.
    QVERIFY(db->exec(QStringLiteral("CREATE TABLE notes (id INT AUTO_INCREMENT PRIMARY KEY, text VARCHAR(40)) "
                                    "ENGINE=InnoDB")));
}

void TestCachedStatement::cleanupTestCase()
{
    // The default connection is closed before the object that set up its database goes.
    VSqlDatabase::database().close();
    db.reset();
}

void TestCachedStatement::init()
{
    // Closing ends the session of the previous test, so none starts with statements already kept.
    // The default is then set up anew, because one row leaves it under another login.
    VSqlDatabase::database().close();
    db->configureDefault();
    QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE notes")));
}

QStringList TestCachedStatement::notes() const
{
    // Read over the administrator's connection, so that looking at the table adds nothing to the
    // session under test.
    QSqlQuery query(db->admin());
    QStringList out;
    query.exec(QStringLiteral("SELECT text FROM notes ORDER BY id"));
    while (query.next())
        out << query.value(0).toString();
    return out;
}

void TestCachedStatement::keptForTheSession_data()
{
    QTest::addColumn<QString>("between");
    // Whether the step in between leads to a new session, and with it to one more prepare.
    QTest::addColumn<bool>("newSession");

    QTest::newRow("kept open") << "nothing" << false;
    // The client library often gives the new session the old one's address.
    QTest::newRow("closed and opened again") << "reopen" << true;
    QTest::newRow("opened under another login") << "login" << true;
}

void TestCachedStatement::keptForTheSession()
{
    QFETCH(QString, between);
    QFETCH(bool, newSession);

    VSqlDatabase connection = VSqlDatabase::database();
    QVERIFY(connection.open());
    QVERIFY(insert(connection, QStringLiteral("first")));
    // A real session has a number other than 0; 0 is what a worker thread gets, see
    // otherThreadKeepsNothing().
    const quint64 session = CachedStatement::session(connection);
    QVERIFY(session != 0);
    QCOMPARE(CachedStatement::keptCount(connection), 1);

    if (between == QLatin1String("reopen")) {
        connection.close();
        QVERIFY(connection.open());
    } else if (between == QLatin1String("login")) {
        const QString login = db->addAccount(QStringLiteral("second"));
        QVERIFY(!login.isEmpty());
        // Copies of a QSqlDatabase share one connection, so the old handle is let go before the
        // default is configured anew, and a fresh one is taken afterwards.
        connection = VSqlDatabase();
        db->configureDefault(login);
        connection = VSqlDatabase::database();
        QVERIFY(connection.open());
    }

    // Read only now because the server counts per session: a count from before the reopening would
    // belong to another one. Kept open, the second insert adds 0; in a new session it adds 1.
    const int before = prepares(connection);
    QString error;
    QVERIFY2(insert(connection, QStringLiteral("second"), &error), qPrintable(error));
    QCOMPARE(prepares(connection) - before, newSession ? 1 : 0);
    QCOMPARE(CachedStatement::session(connection) != session, newSession);
    // The statement of the old session ran nowhere.
    QCOMPARE(notes(), (QStringList{ QStringLiteral("first"), QStringLiteral("second") }));
    // Still one: the statement of the old session was replaced and is not kept beside the new one.
    QCOMPARE(CachedStatement::keptCount(connection), 1);
}

// A session the server ended: the statement fails once, and once the
// connection is opened again it runs there, once.
void TestCachedStatement::droppedSessionRunsNothing()
{
    VSqlDatabase connection = VSqlDatabase::database();
    QVERIFY(connection.open());
    QVERIFY(insert(connection, QStringLiteral("first")));
    // The session has to be asked for its own id, since the KILL is then sent over another
    // connection.
    QSqlQuery own(connection);
    QVERIFY(own.exec(QStringLiteral("SELECT CONNECTION_ID()")) && own.first());
    const QString id = own.value(0).toString();
    QVERIFY(db->exec(QStringLiteral("KILL CONNECTION %1").arg(id)));
    // KILL may return before the session has ended, so wait until the server no longer lists it.
    QVERIFY(QTest::qWaitFor([&] {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=%1").arg(id))
                   .toInt()
            == 0;
    }));

    QString error;
    // Must fail with a message and not quietly connect again: the caller has to learn that the row
    // was not written.
    QVERIFY(!insert(connection, QStringLiteral("lost"), &error));
    QVERIFY(!error.trimmed().isEmpty());

    connection.close();
    QVERIFY(connection.open());
    QVERIFY2(insert(connection, QStringLiteral("again"), &error), qPrintable(error));
    // "lost" is missing and "again" is there once, so the failed insert was not made up for after
    // the reopening.
    QCOMPARE(notes(), (QStringList{ QStringLiteral("first"), QStringLiteral("again") }));
}

// A statement borrowed by an outer use (a parent medium's store) is not run
// again by an inner one (its child's): the outer result stays as it was.
void TestCachedStatement::nestedUseHasItsOwnQuery()
{
    VSqlDatabase connection = VSqlDatabase::database();
    QVERIFY(connection.open());
    QVERIFY(insert(connection, QStringLiteral("outer")));
    QVERIFY(insert(connection, QStringLiteral("inner")));

    CachedStatement outer(connection, Find);
    outer.bindValue(QStringLiteral(":text"), QStringLiteral("outer"));
    QVERIFY(outer.exec());
    {
        // The same SQL on the same connection while the outer statement is still in use: the case
        // in which sharing one query would do harm.
        CachedStatement inner(connection, Find);
        inner.bindValue(QStringLiteral(":text"), QStringLiteral("inner"));
        QVERIFY(inner.exec());
        QVERIFY(inner.query().first());
        QCOMPARE(inner.query().value(0).toString(), QStringLiteral("inner"));
    }
    // Fetched only after the inner use is over. Had both run on one query, its result would by now
    // be the one for "inner".
    QVERIFY(outer.query().first());
    QCOMPARE(outer.query().value(0).toString(), QStringLiteral("outer"));
    QVERIFY(!outer.query().next());
}

void TestCachedStatement::removedConnectionTakesItsStatements()
{
    const QString name = QStringLiteral("cachedstmt_other");
    // Two rounds under one connection name: the second must start with 0 kept statements, although
    // the first left one under that name.
    for (const char* text : { "before removal", "after removal" }) {
        {
            // The handle lives in an inner block because removeDatabase() wants no QSqlDatabase of
            // that name still in use.
            QSqlDatabase other = QSqlDatabase::cloneDatabase(VSqlDatabase::database(), name);
            QVERIFY(other.open());
            QCOMPARE(CachedStatement::keptCount(other), 0);
            QString error;
            QVERIFY2(insert(other, QString::fromLatin1(text), &error), qPrintable(error));
            QCOMPARE(CachedStatement::keptCount(other), 1);
        }
        QSqlDatabase::removeDatabase(name);
    }
    QCOMPARE(notes(), (QStringList{ QStringLiteral("before removal"), QStringLiteral("after removal") }));
}

// Worker threads open and close their connections for each task: they
// prepare every statement themselves, as before.
void TestCachedStatement::otherThreadKeepsNothing()
{
    // The starting values all differ from the expected ones, so a worker that could not open its
    // connection does not pass by accident.
    bool ran = false;
    quint64 session = 1;
    int kept = -1;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        VSqlDatabase connection = VSqlDatabase::database();
        if (!connection.open())
            return;
        ran = insert(connection, QStringLiteral("worker"));
        // Asked while the connection is still open: even then this thread has no session number
        // and no kept statement.
        session = CachedStatement::session(connection);
        kept = CachedStatement::keptCount(connection);
        connection.close();
    }));
    worker->start();
    // The variables are shared with the worker by reference and may be read only once it has
    // finished.
    QVERIFY(worker->wait(30000));
    QVERIFY(ran);
    QCOMPARE(session, quint64(0));
    QCOMPARE(kept, 0);
    QCOMPARE(notes(), QStringList{ QStringLiteral("worker") });
}

QTEST_MAIN(TestCachedStatement)
#include "tst_cachedstatement.moc"
