// The look-up of the user the catalogue acts for, on the private server.

#include <mediamodelfixture.h>

#include "model/currentuser.h"
#include "model/medium.h"

using namespace MediaTest;

class TestCurrentUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rowsOfTheLogin_data();
    void rowsOfTheLogin();
    void connectionCannotOpen();
    void failedLookUpKeepsItsError();
    void wholeLoginFindsItsRow_data();
    void wholeLoginFindsItsRow();

private:
    Catalogue cat;
    bool m_usersAway = false;
};

void TestCurrentUser::initTestCase()
{
    cat.setUp(QStringLiteral("currentuser"));
}

void TestCurrentUser::cleanupTestCase()
{
    cat.tearDown();
}

void TestCurrentUser::init()
{
    cat.reset();
}

void TestCurrentUser::cleanup()
{
    if (m_usersAway)
        cat.db->exec(QStringLiteral("RENAME TABLE sorvanite_users_away TO sorvanite_users"));
    m_usersAway = false;
    VSqlDatabase::database().close();
}

void TestCurrentUser::rowsOfTheLogin_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("openBefore");
    QTest::addColumn<unsigned>("first");
    QTest::addColumn<unsigned>("sole");

    const QString none = QStringLiteral("UPDATE sorvanite_users SET userName='somebody' WHERE id=7");
    const QString twice = QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                         " SELECT 30, 'Twin', 'T', userName, '' FROM sorvanite_users WHERE id=7");
    for (bool open : { false, true }) {
        const char* const state = open ? "open" : "closed";
        QTest::addRow("one row, %s", state) << QString() << open << Me << Me;
        QTest::addRow("no row, %s", state) << none << open << 0u << 0u;
        QTest::addRow("two rows, %s", state) << twice << open << Me << 0u;
    }
}

// The connection is left as it was found: a closed one is closed again, an
// open one stays open for its session.
void TestCurrentUser::rowsOfTheLogin()
{
    QFETCH(QString, change);
    QFETCH(bool, openBefore);
    QFETCH(unsigned, first);
    QFETCH(unsigned, sole);
    if (!change.isEmpty())
        QVERIFY(cat.db->exec(change));
    VSqlDatabase db = VSqlDatabase::database();
    if (openBefore)
        QVERIFY(db.open());

    QCOMPARE(CurrentUser::id(), first);
    QCOMPARE(db.isOpen(), openBefore);
    QCOMPARE(CurrentUser::soleId(), sole);
    QCOMPARE(db.isOpen(), openBefore);

    QVERIFY(db.open());
    QSqlQuery query(db);
    QCOMPARE(CurrentUser::id(db, query), first);
}

void TestCurrentUser::connectionCannotOpen()
{
    VSqlDatabase db = VSqlDatabase::database();
    db.setUserName(QStringLiteral("no_such_login"));
    QCOMPARE(CurrentUser::id(), 0u);
    QCOMPARE(CurrentUser::soleId(), 0u);
    QVERIFY(!db.isOpen());
}

// Callers report the statement and the server's error of a failed look-up.
void TestCurrentUser::failedLookUpKeepsItsError()
{
    QVERIFY(cat.db->exec(QStringLiteral("RENAME TABLE sorvanite_users TO sorvanite_users_away")));
    m_usersAway = true;
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.open());
    QSqlQuery query(db);
    QCOMPARE(CurrentUser::id(db, query), 0u);
    QVERIFY(query.lastError().isValid());
    QCOMPARE(query.lastQuery(), QStringLiteral("SELECT id FROM sorvanite_users WHERE userName=:userName"));
}

void TestCurrentUser::wholeLoginFindsItsRow_data()
{
    QTest::addColumn<QString>("tag");
    QTest::newRow("plain login") << QStringLiteral("ann");
    // An e-mail address as login: the server's USER() adds "@host" behind it.
    QTest::newRow("login with @") << QStringLiteral("ann@home");
    QTest::newRow("login with two @") << QStringLiteral("ann@home@work");
}

// The look-up that a statement makes itself (a reload on the query thread)
// finds the row of the whole login, never that of the part before an "@":
// the reloaded medium shows the login's own data of it.
void TestCurrentUser::wholeLoginFindsItsRow()
{
    QFETCH(QString, tag);
    const QString login = cat.addLoginUser(40, QStringLiteral("Ann"), tag);
    QVERIFY(!login.isEmpty());
    // A user whose name is the login's part before the "@".
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                        " VALUES (41, 'Short', 'S', '%1', '')")
                             .arg(login.section(QLatin1Char('@'), 0, 0))));
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Shared"), Me));
    QVERIFY(cat.addOwner(1, 40));
    QVERIFY(cat.addOwner(1, 41));
    QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPrice=usersId+0.5")));
    cat.loginAs(login);
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.open());
    QSqlQuery query(db);
    QVERIFY2(query.exec(QStringLiteral("SELECT ") + CurrentUser::idExpression()) && query.next(),
             qPrintable(query.lastError().text()));
    QCOMPARE(query.value(0).toUInt(), 40u);

    Medium medium;
    medium.setId(1);
    QVERIFY(medium.reload());
    QCOMPARE(medium.boughtPrice(), 40.5);
}

QTEST_MAIN(TestCurrentUser)
#include "tst_currentuser.moc"
