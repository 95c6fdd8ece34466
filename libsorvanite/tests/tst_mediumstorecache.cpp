// What media stores keep for the next store on an open connection: the
// prepared statements and the current user's id. The owner of each stored
// medium is the user the users table gives the login at that moment, and a
// statement of a session that is gone never runs.

#include "model/cachedstatement.h"
#include "model/currentuser.h"
#include "model/medium.h"

#include "tst_storefixture.h"

#include <signaltexts.h>

#include <vfileservice.h>
#include <vsqldatabase.h>

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using SorvTest::signalTexts;

namespace {

const char* const SeedStatements[] = {
    "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'generic')",
    "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')",
};

// The login of the default connection in statements.
const QString LoginMark = QStringLiteral("%LOGIN%");

}

class TestMediumStoreCache : public StoreTestBase
{
    Q_OBJECT

private:
    // The catalogue of the tests, and a second one where the login's users
    // row has another id.
    std::unique_ptr<SorvTest::TestDatabase> elsewhere;

    bool applySchemaAndSeed(SorvTest::TestDatabase& target, unsigned loginId);
    // Stores a new medium of that title, reporting every message.
    bool store(Medium& medium, const QString& title, QStringList* messages = nullptr);
    QString owners() const
    {
        return column(QStringLiteral("SELECT CONCAT(m.title, ':', o.usersId) FROM sorvanite_materials m "
                                     "JOIN sorvanite_userownmaterials o ON o.materialsId=m.id ORDER BY m.id"))
            .join(QLatin1Char(' '));
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void ownerFollowsTheUsersTable_data();
    void ownerFollowsTheUsersTable();
    void lookUpOfRolledBackUser();
    void retriedStoreOnOpenConnection();
    void storeAfterSessionEnded_data();
    void storeAfterSessionEnded();
    void listsOverSeveralStores();
};

bool TestMediumStoreCache::applySchemaAndSeed(SorvTest::TestDatabase& target, unsigned loginId)
{
    QString err;
    if (!SorvTest::applyCoreSchema(err)) {
        qWarning("%s", qPrintable(err));
        return false;
    }
    VSqlDatabase::database().close();
    for (const char* sql : SeedStatements) {
        if (!target.exec(QString::fromUtf8(sql)))
            return false;
    }
    if (!SorvTest::seedManufacturers(target))
        return false;
    return target.exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                      "VALUES (%1, 'Me', 'M', 'root', '')")
                           .arg(loginId));
}

void TestMediumStoreCache::initTestCase()
{
    enterRuntime();
    elsewhere = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("storecache2"));
    SORV_REQUIRE_DATABASE(*elsewhere);
    QVERIFY(applySchemaAndSeed(*elsewhere, 4));
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("storecache"));
    SORV_REQUIRE_DATABASE(*db);
    QString err;
    QVERIFY2(applyCoreSchema(err), qPrintable(err));
}

void TestMediumStoreCache::cleanupTestCase()
{
    elsewhere.reset();
    leaveRuntime();
}

void TestMediumStoreCache::init()
{
    VSqlDatabase::database().close();
    db->configureDefault();
    QVERIFY(db->exec(QStringLiteral("DROP TRIGGER IF EXISTS lose_ownership")));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    for (const char* table : { "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_users",
                               "sorvanite_keywords", "sorvanite_materialhaskeywords", "sorvanite_materialhasfiles",
                               "sorvanite_genres", "sorvanite_manufacturers", "sorvanite_materialtypes",
                               "store_tries" })
        QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    for (const char* sql : SeedStatements)
        QVERIFY(db->exec(QString::fromUtf8(sql)));
    QVERIFY(SorvTest::seedManufacturers(*db));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES "
                                    "(1, 'Me', 'M', 'root', ''), (2, 'Other', 'O', 'other', '')")));
}

bool TestMediumStoreCache::store(Medium& medium, const QString& title, QStringList* messages)
{
    medium.setTitle(title);
    medium.setType(1u, false);
    medium.setManufacturer(1u, false);
    medium.setGenre(1u, false);
    QSignalSpy errors(&medium, &Medium::error);
    const bool stored = medium.store(true, true);
    if (messages)
        *messages = signalTexts(errors);
    else if (!errors.isEmpty())
        qWarning("%s", qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    return stored;
}

void TestMediumStoreCache::ownerFollowsTheUsersTable_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("switchTo"); // "", "login", "database"
    QTest::addColumn<unsigned>("owner");   // 0: the store fails

    QTest::newRow("users table unchanged") << QStringList() << QString() << 1u;
    QTest::newRow("login moved to another row")
        << QStringList{ QStringLiteral("UPDATE sorvanite_users SET userName='gone' WHERE id=1"),
                        QStringLiteral("UPDATE sorvanite_users SET userName='%LOGIN%' WHERE id=2") }
        << QString() << 2u;
    QTest::newRow("login's row gone, a new one added")
        << QStringList{ QStringLiteral("UPDATE sorvanite_users SET userName='gone' WHERE id=1"),
                        QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                       "VALUES (9, 'Me', 'M', '%LOGIN%', '')") }
        << QString() << 9u;
    QTest::newRow("login without a row")
        << QStringList{ QStringLiteral("UPDATE sorvanite_users SET userName='gone' WHERE id=1") } << QString() << 0u;
    QTest::newRow("another login")
        << QStringList{ QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                       "VALUES (3, 'Second', 'S', '%LOGIN%', '')") }
        << QStringLiteral("login") << 3u;
    QTest::newRow("another database") << QStringList() << QStringLiteral("database") << 4u;
}

// The connection stays open from one store to the next, as in the program;
// between them the users table changes or the connection gets another login
// or database.
void TestMediumStoreCache::ownerFollowsTheUsersTable()
{
    QFETCH(QStringList, change);
    QFETCH(QString, switchTo);
    QFETCH(unsigned, owner);

    QVERIFY(VSqlDatabase::database().open());
    Medium first;
    QVERIFY(store(first, QStringLiteral("First")));
    QCOMPARE(first.user(), 1u);
    QCOMPARE(CurrentUser::knownId(VSqlDatabase::database()), 1u);

    SorvTest::TestDatabase* target = db.get();
    if (switchTo == QLatin1String("login")) {
        const QString login = db->addAccount(QStringLiteral("storer"));
        QVERIFY(!login.isEmpty());
        db->configureDefault(login);
    } else if (switchTo == QLatin1String("database")) {
        elsewhere->configureDefault();
        target = elsewhere.get();
    }
    // Opening an open connection would open a new session.
    VSqlDatabase connection = VSqlDatabase::database();
    if (!connection.isOpen())
        QVERIFY(connection.open());
    for (QString sql : change)
        QVERIFY(db->exec(sql.replace(LoginMark, connection.userName())));

    Medium second;
    QStringList messages;
    const bool stored = store(second, QStringLiteral("Second"), &messages);
    QCOMPARE(stored, owner != 0);
    if (owner == 0) {
        QCOMPARE(messages.size(), 1);
        // The look-up found no row: told so, with the login, and never the
        // statement.
        QVERIFY2(messages.first().contains(QStringLiteral("has no user for the login %1.").arg(connection.userName()))
                     && !messages.first().contains(QStringLiteral("SELECT")),
                 qPrintable(messages.first()));
        QCOMPARE(second.id(), 0u);
        QCOMPARE(owners(), QStringLiteral("First:1"));
        return;
    }
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    QCOMPARE(second.user(), owner);
    QCOMPARE(target->scalar(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=%1")
                                .arg(second.id()))
                 .toUInt(),
             owner);
    QCOMPARE(target->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_userownmaterials")).toInt(),
             target == db.get() ? 2 : 1);
    QCOMPARE(CurrentUser::knownId(connection), owner);
    if (target != db.get())
        QVERIFY(elsewhere->exec(QStringLiteral("DELETE FROM sorvanite_userownmaterials")));
    if (target != db.get())
        QVERIFY(elsewhere->exec(QStringLiteral("DELETE FROM sorvanite_materials")));
}

// A look-up that found a row only another transaction's rollback took away
// again gives no owner to a later store.
void TestMediumStoreCache::lookUpOfRolledBackUser()
{
    QVERIFY(db->exec(QStringLiteral("UPDATE sorvanite_users SET userName='gone' WHERE id=1")));
    VSqlDatabase connection = VSqlDatabase::database();
    QVERIFY(connection.open());
    QVERIFY(connection.transaction());
    {
        QSqlQuery query(connection);
        QVERIFY(query.exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                          "VALUES (50, 'Brief', 'B', '%1', '')")
                               .arg(connection.userName())));
        QCOMPARE(CurrentUser::id(connection, query), 50u);
    }
    QVERIFY(connection.rollback());
    QVERIFY(SorvTest::seedUser(*db, connection.userName(), 60));

    Medium medium;
    QVERIFY(store(medium, QStringLiteral("After rollback")));
    QCOMPARE(medium.user(), 60u);
    QCOMPARE(owners(), QStringLiteral("After rollback:60"));
}

// A try lost against another writer runs again on the same open connection
// with the statements and the user's id kept from the stores before.
void TestMediumStoreCache::retriedStoreOnOpenConnection()
{
    QVERIFY(VSqlDatabase::database().open());
    Medium first;
    QVERIFY(store(first, QStringLiteral("First")));
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER lose_ownership BEFORE INSERT ON sorvanite_userownmaterials "
                                    "FOR EACH ROW BEGIN INSERT INTO store_tries VALUES (1); "
                                    "IF (SELECT COUNT(*) FROM store_tries) <= 1 THEN SIGNAL SQLSTATE '40001' "
                                    "SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'lost against another writer'; "
                                    "END IF; END")));

    Medium second;
    QVERIFY(store(second, QStringLiteral("Second")));
    QCOMPARE(db->scalar(QStringLiteral("SELECT COUNT(*) FROM store_tries")).toInt(), 2);
    QCOMPARE(owners(), QStringLiteral("First:1 Second:1"));
    QCOMPARE(column(QStringLiteral("SELECT id FROM sorvanite_materials WHERE title='Second'")),
             QStringList{ QString::number(second.id()) });
    QCOMPARE(second.user(), 1u);
    QVERIFY(VSqlDatabase::database().isOpen());
}

void TestMediumStoreCache::storeAfterSessionEnded_data()
{
    QTest::addColumn<bool>("serverEnded");

    QTest::newRow("closed and opened again") << false;
    QTest::newRow("ended by the server") << true;
}

// The statements kept for the old session never run: once the connection is
// opened again, by hand or by the framework before the first statement after
// the server ended the session, the next store writes its medium once.
void TestMediumStoreCache::storeAfterSessionEnded()
{
    QFETCH(bool, serverEnded);

    VSqlDatabase connection = VSqlDatabase::database();
    QVERIFY(connection.open());
    Medium first;
    QVERIFY(store(first, QStringLiteral("First")));
    const quint64 session = CachedStatement::session(connection);
    QVERIFY(CachedStatement::keptCount(connection) > 0);

    if (serverEnded) {
        QSqlQuery own(connection);
        QVERIFY(own.exec(QStringLiteral("SELECT CONNECTION_ID()")) && own.first());
        const QString id = own.value(0).toString();
        QVERIFY(db->exec(QStringLiteral("KILL CONNECTION %1").arg(id)));
        QVERIFY(QTest::qWaitFor([&] {
            return db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=%1")
                                  .arg(id))
                       .toInt()
                == 0;
        }));
        // The next operation comes in a turn of the event loop of its own,
        // as a user's next action does.
        QCoreApplication::processEvents();
    } else {
        connection.close();
        QVERIFY(connection.open());
    }
    // Nothing kept for the old session is taken for the new one.
    QVERIFY(CachedStatement::session(VSqlDatabase::database()) != session);
    QCOMPARE(CachedStatement::keptCount(connection), 0);
    QCOMPARE(CurrentUser::knownId(connection), 0u);

    Medium second;
    QVERIFY(store(second, QStringLiteral("Second")));
    QVERIFY(CachedStatement::session(connection) != session);
    QCOMPARE(owners(), QStringLiteral("First:1 Second:1"));
}

// Keyword and file links written, found again and removed by the statements
// kept from one store to the next on the open connection.
void TestMediumStoreCache::listsOverSeveralStores()
{
    QVERIFY(VSqlDatabase::database().open());
    const VFileInfo notes = VFileService().info(QStringLiteral("/nowhere/notes.pdf"));
    const VFileInfo cover = VFileService().info(QStringLiteral("/nowhere/cover.png"));

    Medium first;
    first.addKeyword(QStringLiteral("Live"));
    first.addKeyword(QStringLiteral("Jazz"));
    QVERIFY(first.addFile(notes));
    QVERIFY(first.addFile(cover));
    QVERIFY(store(first, QStringLiteral("First")));
    Medium second;
    second.addKeyword(QStringLiteral("live"));
    second.addKeyword(QStringLiteral("Blues"));
    QVERIFY(second.addFile(notes));
    QVERIFY(store(second, QStringLiteral("Second")));
    QVERIFY(first.removeKeyword(QStringLiteral("jazz")));
    QVERIFY(first.removeFile(cover.id()));
    first.addKeyword(QStringLiteral("Blues"));
    QVERIFY(store(first, QStringLiteral("First")));

    QCOMPARE(column(QStringLiteral("SELECT keyword FROM sorvanite_keywords ORDER BY id")),
             (QStringList{ QStringLiteral("Live"), QStringLiteral("Jazz"), QStringLiteral("Blues") }));
    QCOMPARE(column(QStringLiteral("SELECT CONCAT(m.title, ':', k.keyword) FROM sorvanite_materialhaskeywords h "
                                   "JOIN sorvanite_materials m ON m.id=h.materialsId "
                                   "JOIN sorvanite_keywords k ON k.id=h.keywordsId ORDER BY h.id")),
             (QStringList{ QStringLiteral("First:Live"), QStringLiteral("Second:Live"),
                           QStringLiteral("Second:Blues"), QStringLiteral("First:Blues") }));
    QCOMPARE(column(QStringLiteral("SELECT CONCAT(m.title, ':', f.file) FROM sorvanite_materialhasfiles f "
                                   "JOIN sorvanite_materials m ON m.id=f.materialsId ORDER BY f.id")),
             (QStringList{ QStringLiteral("First:") + notes.id(), QStringLiteral("Second:") + notes.id() }));
    QCOMPARE(owners(), QStringLiteral("First:1 Second:1"));
}

QTEST_MAIN(TestMediumStoreCache)
#include "tst_mediumstorecache.moc"
