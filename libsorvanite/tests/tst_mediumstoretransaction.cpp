/*
 * Runs Medium::store and the store steps beneath it against a MySQL test database and provokes the
 * failures inside the server: triggers refuse inserts, a replaced view refuses reads, a named lock
 * holds an insert open. A test fills a medium with fill() or fillWithLists(), plants its obstacle,
 * stores, and compares error signals, ids left in the objects and rows in the tables. The tests
 * share one database object and the default connection, so init() drops the triggers, empties the
 * tables and seeds them again before each test. The tests rely on the seeded ids by number.
 */
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/mediumrowstore.h"
#include "min/mediummin.h"
#include "min/minmodel.h"

#include "tst_storefixture.h"

#include <connectionbesidedefault.h>
#include <signaltexts.h>

#include <vfileservice.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <future>
#include <memory>
#include <thread>

// One medium store as one unit against the database: every failing step
// leaves nothing behind, a try lost against another writer runs again, and
// a new medium keeps its own row while another user stores an equal one.

using SorvTest::signalTexts;

namespace {

// The ids are fixed because the tests name them: fill() uses type 1 and genre 1, the person
// "Miller, Anna" is expected as id 1, and user 2 owns the medium that the other writer stores in
// equalMediumOfAnotherWriter().
const char* const SeedStatements[] = {
    "INSERT INTO sorvanite_materialtypes (id, name) VALUES (1, 'generic')",
    "INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Rock')",
    "INSERT INTO sorvanite_materialpersonsroles (id, name) VALUES (1, 'Author')",
    "INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (1, 'Miller', 'Anna')",
    "INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (2, 'Other', 'O', 'other', '')",
};

// The list serves three ends: init() empties these tables, checksums() compares them, and
// failingStepLeavesNothing() counts their rows after a good store. A table added here must
// therefore hold exactly one row after storing what fillWithLists() makes, or get its own expected
// count there.
const char* const StoreTables[] = {
    "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_materialhaspersons",
    "sorvanite_materialhasmins", "sorvanite_keywords", "sorvanite_materialhaskeywords",
    "sorvanite_materialhasfiles", "sorvanite_materialhasmaterials",
};

// A test that fails returns at once and leaves its trigger in the database, so init() drops both
// names before the next test. A trigger under a new name has to be added here.
const char* const Triggers[] = { "refuse_link", "equal_medium_pause" };

// A medium class with child media, as the disc plug-in has.
class Carrier : public Medium
{
    Q_OBJECT
public:
    // Q_INVOKABLE lets the meta-object system construct a Carrier through this signature.
    Q_INVOKABLE explicit Carrier(VQueryThread* thread = nullptr, Medium* newParent = nullptr)
        : Medium(thread, newParent)
    {
        // The cast hands over a null that already has the type VQueryThread*, so overload
        // resolution does not have to deal with a bare nullptr.
        setChildModel(new MediaModel(static_cast<VQueryThread*>(nullptr), this));
    }
};

// Title, type, manufacturer and genre are what makes two media equal in
// equalMediumOfAnotherWriter(). The three ids must exist in the seeded tables.
void fill(Medium* medium, const QString& title)
{
    medium->setTitle(title);
    medium->setType(1u, false);
    medium->setManufacturer(1u, false);
    medium->setGenre(1u, false);
}

// The carrier with a row in each list its store writes: a person, a MIN, a
// keyword, a file and the child medium "Track" (into `child`).
void fillWithLists(Carrier* carrier, Medium** child)
{
    fill(carrier, QStringLiteral("Carrier"));
    carrier->setMaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    carrier->setMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    carrier->addKeyword(QStringLiteral("Live"));
    // A failing QVERIFY leaves only this helper, not the test that called it. Callers therefore
    // ask QTest::currentTestFailed() afterwards, and they start with a null child, which stays
    // null when the helper stops here.
    QVERIFY(carrier->addFile(VFileService().info(QStringLiteral("/nowhere/notes.pdf"))));
    *child = new Medium(nullptr, carrier);
    fill(*child, QStringLiteral("Track"));
    QVERIFY(carrier->childs()->addMedium(*child));
}

}

class TestMediumStoreTransaction : public StoreTestBase
{
    Q_OBJECT

private:
    // Two equal results, one taken before a store and one after, show that none of the tables in
    // StoreTables changed, without naming the rows.
    QStringList checksums() const;
    // A trigger on a link table that fails its first `failures` inserts
    // (every one when negative) with the given SQLSTATE and error number,
    // counting each try in a table that no rollback undoes.
    void loseInserts(const QString& table, int failures, const QString& state, int errorNumber);
    // The trigger of loseInserts() fires once for each inserted row. The number equals the
    // attempts of a store only while the medium has a single row for the watched table, such as
    // one keyword.
    int tries() const { return count(QStringLiteral("SELECT COUNT(*) FROM store_tries")); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void failingStepLeavesNothing_data();
    void failingStepLeavesNothing();
    void failedLinkReadFailsTheStore();
    void stepsWriteOnTheAttemptsConnection_data();
    void stepsWriteOnTheAttemptsConnection();
    void concurrentWriterRunsAgain_data();
    void concurrentWriterRunsAgain();
    void failedCommitIsOnlyReported();
    void equalMediumOfAnotherWriter();
};

void TestMediumStoreTransaction::initTestCase()
{
    enterRuntime();
    db = std::make_unique<SorvTest::TestDatabase>(QStringLiteral("storetx"));
    SORV_REQUIRE_DATABASE(*db);
    QString err;
    QVERIFY2(applyCoreSchema(err), qPrintable(err));
}

void TestMediumStoreTransaction::cleanupTestCase()
{
    leaveRuntime();
}

void TestMediumStoreTransaction::init()
{
    // Closing first ends the session the previous test used, with its variables and any open
    // transaction, before the default connection is configured again.
    VSqlDatabase::database().close();
    db->configureDefault();
    for (const char* trigger : Triggers)
        QVERIFY(db->exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger))));
    // InnoDB refuses to truncate a table that a foreign key refers to while the checks are on.
    // They are switched on again before the seeds, so that the seeded rows are checked like
    // others. Truncating also restarts the automatic ids.
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    for (const char* table : StoreTables)
        QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    // These tables are seeded again below, except store_tries, which has to be empty for tries()
    // to count the current test alone.
    for (const char* table : { "sorvanite_materialpersons", "sorvanite_materialpersonsroles", "sorvanite_genres",
                               "sorvanite_manufacturers", "sorvanite_materialtypes", "sorvanite_users",
                               "store_tries" })
        QVERIFY(db->exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))));
    QVERIFY(db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    for (const char* sql : SeedStatements)
        QVERIFY(db->exec(QString::fromUtf8(sql)));
    QVERIFY(SorvTest::seedManufacturers(*db));
    // The user is seeded under the name the default connection logs in with, so configureDefault()
    // has to run before this. equalMediumOfAnotherWriter() expects a stored medium to belong to
    // user 1.
    QVERIFY(SorvTest::seedUser(*db, VSqlDatabase::database().userName()));
}

QStringList TestMediumStoreTransaction::checksums() const
{
    QStringList tables;
    for (const char* table : StoreTables)
        tables << QLatin1String(table);
    return db->checksums(tables);
}

void TestMediumStoreTransaction::loseInserts(const QString& table, int failures, const QString& state,
                                             int errorNumber)
{
    // The trigger adds its row to store_tries before it tests this condition, so the count
    // includes the current try. With failures = 1 the first insert sees 1 <= 1 and fails, the
    // second sees 2 <= 1 and passes. A negative number turns the condition into TRUE, and no
    // insert passes.
    const QString when = failures < 0 ? QStringLiteral("TRUE")
                                      : QStringLiteral("(SELECT COUNT(*) FROM store_tries) <= %1").arg(failures);
    // The first arg() call replaces %1 to %3 together and the second fills %4. The condition has
    // its own number filled in already, so no marker of it is left to be mistaken for one of
    // these.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse_link BEFORE INSERT ON %1 FOR EACH ROW BEGIN "
                                    "INSERT INTO store_tries VALUES (1); "
                                    "IF %2 THEN SIGNAL SQLSTATE '%3' SET MYSQL_ERRNO = %4, "
                                    "MESSAGE_TEXT = 'lost against another writer'; END IF; END")
                         .arg(table, when, state)
                         .arg(errorNumber)));
}

void TestMediumStoreTransaction::failingStepLeavesNothing_data()
{
    // Each row names the link table whose inserts are refused and the start of the message that
    // the failing step must report last.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("message");

    QTest::newRow("persons") << "sorvanite_materialhaspersons" << "Could not store material person model!";
    QTest::newRow("MINs") << "sorvanite_materialhasmins" << "Could not store MINs!";
    QTest::newRow("keywords") << "sorvanite_materialhaskeywords" << "Could not store keywords!";
    QTest::newRow("files") << "sorvanite_materialhasfiles" << "Could not store files!";
    QTest::newRow("child link") << "sorvanite_materialhasmaterials" << "Could not store child model!";
}

void TestMediumStoreTransaction::failingStepLeavesNothing()
{
    QFETCH(QString, table);
    QFETCH(QString, message);

    Carrier carrier;
    Medium* child = nullptr;
    fillWithLists(&carrier, &child);
    if (QTest::currentTestFailed())
        return;
    // The pointers are taken before the store, because the test looks at the same objects
    // afterwards to see whether they still carry row ids. value(0) gives null for an empty list,
    // which the check after it catches.
    auto* person = qobject_cast<MaterialPerson*>(carrier.materialPersons()->personList().value(0));
    QVERIFY(person);
    MediumMIN* min = carrier.mins()->minList().value(0);
    QVERIFY(min);

    // Taken before the store and compared after it. The tables were emptied by init(), but
    // comparing checksums does not depend on that.
    const QStringList before = checksums();
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER refuse_link BEFORE INSERT ON %1 FOR EACH ROW "
                                    "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'link refused'")
                         .arg(table)));
    QSignalSpy errors(&carrier, &Medium::error);
    QVERIFY(!carrier.store(true, true));
    // Only the last message counts, and only its beginning, so other text may follow it. With no
    // signal at all, value(-1) gives an empty string and the check fails instead of reading
    // outside the list.
    QVERIFY2(signalTexts(errors).value(errors.size() - 1).startsWith(message), qPrintable(signalTexts(errors).join('\n')));

    // Nothing of the medium stays, and the medium forgets what it was given.
    QCOMPARE(checksums(), before);
    // An id that survived the rollback would name a row that does not exist, and the second store
    // below would then link to it or try to update it.
    QCOMPARE(carrier.id(), 0u);
    QCOMPARE(carrier.user(), 0u);
    QCOMPARE(person->rowId(), 0u);
    QCOMPARE(min->rowId(), 0u);
    QCOMPARE(child->id(), 0u);
    QCOMPARE(child->materialHasMaterialsId(), 0u);
    QVERIFY(!VSqlDatabase::database().isOpen());

    // The same objects store once, whole, when the cause is gone.
    QVERIFY(db->exec(QStringLiteral("DROP TRIGGER refuse_link")));
    errors.clear();
    QVERIFY2(carrier.store(true, true), qPrintable(signalTexts(errors).join('\n')));
    // Carrier and "Track" each have a material row and an ownership row, which makes 2 in those
    // tables. The lists are filled on the carrier alone with one entry each, which makes 1
    // everywhere else.
    for (const char* stored : StoreTables) {
        const int expected = QLatin1String(stored) == QLatin1String("sorvanite_materials")
                || QLatin1String(stored) == QLatin1String("sorvanite_userownmaterials")
            ? 2
            : 1;
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(stored))), expected);
    }
    // The queries need no WHERE, since the loop above has shown that each of these tables holds a
    // single row.
    QCOMPARE(person->rowId(), db->scalar(QStringLiteral("SELECT id FROM sorvanite_materialhaspersons")).toUInt());
    QCOMPARE(child->materialHasMaterialsId(),
             db->scalar(QStringLiteral("SELECT id FROM sorvanite_materialhasmaterials")).toUInt());
}

// A store that cannot read which links its medium has is no store: before,
// it wrote on as if there were none, kept the keyword the user removed and
// reported success.
void TestMediumStoreTransaction::failedLinkReadFailsTheStore()
{
    Medium medium;
    fill(&medium, QStringLiteral("Reader"));
    medium.addKeyword(QStringLiteral("Live"));
    QVERIFY(medium.store(true, true));
    const QString links = QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords WHERE materialsId=%1")
                              .arg(medium.id());
    QCOMPARE(count(links), 1);
    // The keyword goes from the object only; its link is still in the table. The next store has to
    // read the stored links to find out that this one must be deleted.
    QVERIFY(medium.removeKeyword(QStringLiteral("Live")));

    // The links are read through a view; this one refuses to be read.
    QVERIFY(db->exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_read() RETURNS INT NOT DETERMINISTIC "
                                    "BEGIN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'read refused'; RETURN 0; END")));
    QVERIFY(db->exec(QStringLiteral("RENAME TABLE viewmaterialskeywords TO kept_keywords_view")));
    // Put back whatever happens, for the tests that follow.
    struct Restore
    {
        // Null once the view is back, which makes restore() harmless to call twice: the test calls
        // it to check the result, and the destructor then does nothing.
        SorvTest::TestDatabase* db;
        bool restore()
        {
            if (!db)
                return true;
            const bool done = db->exec(QStringLiteral("DROP VIEW IF EXISTS viewmaterialskeywords"))
                && db->exec(QStringLiteral("RENAME TABLE kept_keywords_view TO viewmaterialskeywords"));
            db = nullptr;
            return done;
        }
        ~Restore() { restore(); }
    } kept { db.get() };
    // The guard is made after the rename and before this statement, so a failure here still puts
    // the old view back. The function raises its error when the WHERE clause is evaluated for a
    // row, and the stored link provides that row.
    QVERIFY(db->exec(QStringLiteral("CREATE VIEW viewmaterialskeywords AS SELECT * FROM kept_keywords_view "
                                    "WHERE refuse_read() = 0")));
    // Closed before this store and before the next one, so that neither works with a session from
    // before the view was exchanged.
    VSqlDatabase::database().close();
    QSignalSpy errors(&medium, &Medium::error);
    QVERIFY(!medium.store(false, true));
    QCOMPARE(signalTexts(errors).value(errors.size() - 1), QStringLiteral("Could not store keywords!"));
    // The link is still there, because the store failed instead of taking the unreadable list for
    // an empty one.
    QCOMPARE(count(links), 1);

    QVERIFY(kept.restore());
    VSqlDatabase::database().close();
    // The same store with the view readable again deletes the link, which shows that the refused
    // read alone made the first one fail.
    QVERIFY(medium.store(false, true));
    QCOMPARE(count(links), 0);
}

void TestMediumStoreTransaction::stepsWriteOnTheAttemptsConnection_data()
{
    QTest::addColumn<QString>("step");
    // What the step leaves stored, as "SELECT ... WHERE materialsId=<medium>".
    QTest::addColumn<QString>("stored");
    // The values follow from the changes the test makes. Person 1 goes from role 1 to 2 and person
    // 2 joins with role 1, giving "1:2" and "2:1". The stored MIN is changed and its old number
    // added anew, giving two rows. The keyword, the file and the child are each exchanged for
    // another.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("persons") << "persons"
                             << "SELECT CONCAT(materialPersonsId, ':', materialPersonsRolesId) FROM "
                                "sorvanite_materialhaspersons WHERE materialsId=%1 ORDER BY materialPersonsId"
                             << QStringList { "1:2", "2:1" };
    QTest::newRow("MINs") << "MINs" << "SELECT min FROM sorvanite_materialhasmins WHERE materialsId=%1 ORDER BY min"
                          << QStringList { "4006381333931", "9780306406157" };
    QTest::newRow("keywords") << "keywords"
                              << "SELECT keyword FROM viewmaterialskeywords WHERE materialsId=%1 ORDER BY keyword"
                              << QStringList { "Studio" };
    QTest::newRow("files") << "files" << "SELECT file FROM sorvanite_materialhasfiles WHERE materialsId=%1"
                           << QStringList { "/nowhere/score.pdf" };
    QTest::newRow("child links") << "children"
                                 << "SELECT m.title FROM sorvanite_materialhasmaterials l JOIN sorvanite_materials m "
                                    "ON m.id=l.hasMaterialsId WHERE l.materialsId=%1"
                                 << QStringList { "Loose" };
}

// Each step of a medium's store writes on the connection of the store's
// attempt, which need not be the default one: here the default connection
// names a database that does not exist.
void TestMediumStoreTransaction::stepsWriteOnTheAttemptsConnection()
{
    QFETCH(QString, step);
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);

    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialpersonsroles (id, name) VALUES (2, 'Narrator')")));
    QVERIFY(db->exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) "
                                    "VALUES (2, 'Vogel', 'Ute')")));
    // Stored on its own first, because the carrier later adds it by id and so needs an existing
    // row.
    Medium loose;
    fill(&loose, QStringLiteral("Loose"));
    QVERIFY(loose.store(true, true));
    Carrier carrier;
    Medium* track = nullptr;
    fillWithLists(&carrier, &track);
    if (QTest::currentTestFailed())
        return;
    // Both stores have to come before the default connection is made useless below; the steps then
    // work on rows that already exist.
    QVERIFY(carrier.store(true, true));

    // One change in each list that reads what is stored (the person's role,
    // the number), and one addition or removal.
    auto* person = qobject_cast<MaterialPerson*>(carrier.materialPersons()->personList().value(0));
    QVERIFY(person);
    person->setRole(2u, false);
    QVERIFY(carrier.materialPersons()->addPerson(2u, 1u, 0u));
    // The existing entry takes a new number, and the next line adds the old number as a second
    // entry. The step has to write one changed row and one new row.
    carrier.mins()->minList().value(0)->setMIN(QStringLiteral("9780306406157"));
    carrier.setMIN(QStringLiteral("4006381333931"), QStringLiteral("EAN"));
    QVERIFY(carrier.removeKeyword(QStringLiteral("Live")));
    carrier.addKeyword(QStringLiteral("Studio"));
    QVERIFY(carrier.removeFile(QStringLiteral("/nowhere/notes.pdf")));
    QVERIFY(carrier.addFile(VFileService().info(QStringLiteral("/nowhere/score.pdf"))));
    track->setMarkForRemovel();
    QVERIFY(carrier.childs()->addMedium(loose.id()));

    // Made only after all preparations, since from here on whatever still used the default
    // connection would fail to reach its tables.
    const SorvTest::ConnectionBesideDefault steps(*db, QStringLiteral("storeSteps"));

    QStringList told;
    VStoreAttempt attempt([&told](const QString& message) { told << message; });
    // Has to be set before run(), so that the connection handed to the step is this one.
    attempt.setConnectionName(steps.name());
    const unsigned int id = carrier.id();
    // All lists carry changes, but only the step named by the data row runs, so the query looks
    // only at what that step wrote. The last return covers "children".
    const bool written = attempt.run([&](VStoreAttempt& a) {
        if (step == QLatin1String("persons"))
            return carrier.materialPersons()->store(a.db(), id);
        if (step == QLatin1String("MINs"))
            return carrier.mins()->store(a.db(), id);
        if (step == QLatin1String("keywords"))
            return carrier.storeKeywords(a.db());
        if (step == QLatin1String("files"))
            return carrier.storeFiles(a.db());
        return carrier.childs()->store(a.db(), &carrier);
    });
    QVERIFY2(written, qPrintable(told.join(QLatin1Char('\n'))));
    QCOMPARE(column(stored.arg(id)), expected);
    if (step == QLatin1String("children")) {
        // Taken off the list, the unlinked child is the caller's.
        QCOMPARE(carrier.childs()->rowCount(), 1);
        // Only the "children" step has taken the child off the list. After the other steps it is
        // still listed and must not be deleted here.
        delete track;
    }
}

void TestMediumStoreTransaction::concurrentWriterRunsAgain_data()
{
    QTest::addColumn<QString>("store");    // "medium", "row store"
    QTest::addColumn<bool>("transaction");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("failures");     // negative: every try
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("tries");

    // 40001 is the SQLSTATE MySQL gives a deadlock (error 1213), while a lock wait timeout (1205)
    // comes with the general HY000. The state alone would therefore not tell a timeout from other
    // errors.
    const QString deadlock = QStringLiteral("40001");
    const QString general = QStringLiteral("HY000");
    QTest::newRow("deadlock once") << "medium" << true << deadlock << 1213 << 1 << true << 2;
    QTest::newRow("deadlock twice") << "medium" << true << deadlock << 1213 << 2 << true << 3;
    // Three attempts are the limit. Two failures still end in a stored medium on the third try,
    // while a trigger that fails every time is met three times and then reported.
    QTest::newRow("deadlock on every try") << "medium" << true << deadlock << 1213 << -1 << false << 3;
    QTest::newRow("lock wait timeout once") << "medium" << true << general << 1205 << 1 << true << 2;
    QTest::newRow("lock wait timeout on every try") << "medium" << true << general << 1205 << -1 << false << 3;
    QTest::newRow("another error") << "medium" << true << QStringLiteral("45000") << 1644 << 1 << false << 1;
    // Without a transaction, the rows written before the failure could not be undone, and a second
    // run would write them again. One try is expected, although the error is a deadlock.
    QTest::newRow("deadlock without transaction") << "medium" << false << deadlock << 1213 << 1 << false << 1;
    // A medium type's own transaction holds the core store: the core's
    // failure stays quiet and the whole unit runs again.
    QTest::newRow("row store, deadlock once") << "row store" << true << deadlock << 1213 << 1 << true << 2;
    QTest::newRow("row store, deadlock on every try") << "row store" << true << deadlock << 1213 << -1 << false << 3;
}

void TestMediumStoreTransaction::concurrentWriterRunsAgain()
{
    QFETCH(QString, store);
    QFETCH(bool, transaction);
    QFETCH(QString, state);
    QFETCH(int, errorNumber);
    QFETCH(int, failures);
    QFETCH(bool, stored);
    QFETCH(int, tries);

    Medium medium;
    fill(&medium, QStringLiteral("Shared Keyword"));
    medium.setMaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    medium.addKeyword(QStringLiteral("Live"));
    loseInserts(QStringLiteral("sorvanite_materialhaskeywords"), failures, state, errorNumber);
    QSignalSpy errors(&medium, &Medium::error);

    bool result = false;
    if (store == QLatin1String("medium")) {
        result = medium.store(true, transaction);
    } else {
        // The callback stands for the rows of a medium type and runs after the core rows. With one
        // deadlock the first attempt fails at the keyword link and never reaches it, the second
        // does, so the count is 1 and not 2. A store that fails on every try leaves it at 0.
        int rowsWritten = 0;
        result = MediumRowStore().store(&medium, true, transaction, [&](QSqlDatabase&, QString&) {
            ++rowsWritten;
            return true;
        });
        QCOMPARE(rowsWritten, stored ? 1 : 0);
    }
    QCOMPARE(result, stored);
    // The fetched value hides the method of the same name, hence this->.
    QCOMPARE(this->tries(), tries);
    if (stored) {
        // A lost try that was made good by a later one must not be heard of outside.
        QCOMPARE(signalTexts(errors), QStringList());
        QVERIFY(medium.id() != 0);
        for (const char* table : { "sorvanite_materials", "sorvanite_userownmaterials",
                                   "sorvanite_materialhaspersons", "sorvanite_keywords",
                                   "sorvanite_materialhaskeywords" })
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 1);
        // InnoDB does not take back an automatic id on rollback, so each attempt gets another one.
        // The comparison would show a medium or a link that kept the id of an attempt that was
        // undone.
        QCOMPARE(column(QStringLiteral("SELECT materialsId FROM sorvanite_materialhaskeywords")),
                 QStringList{ QString::number(medium.id()) });
    } else {
        // Reported once: a lock waited for in vain as such, anything else as
        // without another writer.
        QCOMPARE(signalTexts(errors), QStringList{ errorNumber == 1205 ? VStoreAttempt::lockHeldText()
                                                                       : QStringLiteral("Could not store keywords!") });
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords")), 0);
        // The trigger stops the store at the keyword link, after the material row was written.
        // With a transaction that row is rolled back, without one it stays.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), transaction ? 0 : 1);
    }
}

void TestMediumStoreTransaction::failedCommitIsOnlyReported()
{
    Medium medium;
    fill(&medium, QStringLiteral("Unlucky"));
    medium.addKeyword(QStringLiteral("Live"));
    QSignalSpy errors(&medium, &Medium::error);
    // The switch is static and would outlive this test. It is turned off again before the first
    // check, because a failing check returns at once and later tests would find their commits
    // failing.
    VTransactionScope::failCommitsForTesting(true);
    const bool stored = medium.store(true, true);
    VTransactionScope::failCommitsForTesting(false);
    QVERIFY(!stored);
    QCOMPARE(signalTexts(errors), QStringList{ QStringLiteral("Could not store medium! Commit has failed!") });
    // The commit stored nothing, so the medium names no row: saved again,
    // it is stored as new, once.
    QCOMPARE(medium.id(), 0u);
    QCOMPARE(medium.user(), 0u);
    QVERIFY(!VSqlDatabase::database().isOpen());
    errors.clear();
    QVERIFY2(medium.store(true, true), qPrintable(signalTexts(errors).join(QLatin1Char('\n'))));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords")), 1);
}

void TestMediumStoreTransaction::equalMediumOfAnotherWriter()
{
    // Between this store's insert and the rest of it another user stores an
    // equal medium (same type, manufacturer, genre and title) and commits.
    QVERIFY(db->exec(QStringLiteral("CREATE TRIGGER equal_medium_pause AFTER INSERT ON sorvanite_materials "
                                    "FOR EACH ROW BEGIN IF @pause_after_insert = 1 THEN "
                                    "DO GET_LOCK('equal_medium', 30); DO RELEASE_LOCK('equal_medium'); "
                                    "END IF; END")));
    // @pause_after_insert belongs to one session. The store must run in this very session, so the
    // connection is opened here and stays open until the store is done.
    VSqlDatabase mine = VSqlDatabase::database();
    QVERIFY(mine.open());
    QVERIFY(QSqlQuery(mine).exec(QStringLiteral("SET @pause_after_insert = 1")));

    // A Qt database connection may be used only in the thread that created it. The login is copied
    // into plain values here, and the other thread builds its own connection from them.
    struct Login
    {
        QString database, user, password, host, options;
        int port;
    } login { mine.databaseName(), mine.userName(), mine.password(), mine.hostName(), mine.connectOptions(),
              mine.port() };
    // The first promise tells that the other writer holds the lock, the second hands over the id
    // of its medium, with 0 for any failure.
    std::promise<bool> holding;
    std::promise<unsigned> theirs;
    std::thread other([&]() {
        unsigned id = 0;
        {
            QSqlDatabase them = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("otherWriter"));
            them.setDatabaseName(login.database);
            them.setUserName(login.user);
            them.setPassword(login.password);
            them.setHostName(login.host);
            them.setPort(login.port);
            them.setConnectOptions(login.options);
            QSqlQuery query(them);
            // GET_LOCK gives 1 when the lock was obtained, 0 after the timeout and NULL on an
            // error. The last two both fail the comparison.
            const bool locked = them.open() && query.exec(QStringLiteral("SELECT GET_LOCK('equal_medium', 30)"))
                && query.first() && query.value(0).toInt() == 1;
            // Set in either case; the main thread waits for it without a limit and would hang if a
            // failed login were not reported.
            holding.set_value(locked);
            if (locked) {
                // Until the first store waits behind its insert.
                QDeadlineTimer deadline(30000);
                bool waiting = false;
                while (!waiting && !deadline.hasExpired()) {
                    // A session that waits for a named lock shows the state "User lock". This
                    // session holds the lock and does not wait, so a match in this database means
                    // that the store has done its insert and stands in the trigger.
                    waiting = query.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                                        "WHERE DB = DATABASE() AND STATE = 'User lock'"))
                        && query.first() && query.value(0).toInt() > 0;
                    if (!waiting)
                        QThread::msleep(5);
                }
                // The trigger does not pause this insert: the variable was never set in this
                // session, and NULL = 1 is not true.
                if (waiting && them.transaction()
                    && query.exec(QStringLiteral("INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, "
                                                 "genresId, title, listPrice, listPriceCurrenciesId, description, "
                                                 "image) VALUES (1, 1, 1, 'Equal', 0, 1, '', '')"))) {
                    // Read before the next insert, which would replace it.
                    id = query.lastInsertId().toUInt();
                    query.exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, "
                                              "boughtPrice, boughtPriceCurrenciesId, evaluation) VALUES (%1, 2, 0, 1, 0)")
                                   .arg(id));
                    if (!them.commit())
                        id = 0;
                }
                // Released only after the commit, so the store goes on when the equal medium is
                // already there for others to see. It is also released when the wait ran out,
                // which lets the store finish in that case too.
                query.exec(QStringLiteral("DO RELEASE_LOCK('equal_medium')"));
            }
            query.finish();
            them.close();
        }
        // Qt wants no connection or query object alive when a connection is removed. The inner
        // block exists to destroy both first.
        QSqlDatabase::removeDatabase(QStringLiteral("otherWriter"));
        theirs.set_value(id);
    });
    std::future<unsigned> theirId = theirs.get_future();
    // Waiting here makes sure the lock is taken before the store starts; otherwise the trigger
    // could pass without a pause.
    const bool otherHolds = holding.get_future().get();

    Medium medium;
    fill(&medium, QStringLiteral("Equal"));
    medium.setMaterialPerson(QStringLiteral("Miller"), QStringLiteral("Anna"), 1u);
    medium.addKeyword(QStringLiteral("Live"));
    QSignalSpy errors(&medium, &Medium::error);
    const bool stored = otherHolds && medium.store(true, true);
    // Joined before any check, since a failing check returns and destroying a thread that was not
    // joined ends the program. The thread also uses local variables by reference.
    other.join();
    const unsigned otherId = theirId.get();
    QSqlQuery(mine).exec(QStringLiteral("SET @pause_after_insert = 0"));
    mine.close();
    QVERIFY(otherHolds);
    QVERIFY2(stored, qPrintable(signalTexts(errors).join('\n')));
    QVERIFY(otherId != 0);

    // Each medium keeps its own row, and every link points at its own medium.
    const QString mineId = QString::number(medium.id());
    // A store that looked up its row by type, manufacturer, genre and title instead of taking the
    // id of its own insert would find two rows here.
    QVERIFY(medium.id() != otherId);
    // This store inserted first and so has the lower id, although it commits last. That fixes the
    // expected order.
    QCOMPARE(column(QStringLiteral("SELECT id FROM sorvanite_materials ORDER BY id")),
             (QStringList{ mineId, QString::number(otherId) }));
    QCOMPARE(column(QStringLiteral("SELECT CONCAT(materialsId, ':', usersId) FROM sorvanite_userownmaterials "
                                   "ORDER BY usersId")),
             (QStringList{ mineId + QStringLiteral(":1"), QString::number(otherId) + QStringLiteral(":2") }));
    QCOMPARE(column(QStringLiteral("SELECT materialsId FROM sorvanite_materialhaspersons")), QStringList{ mineId });
    QCOMPARE(column(QStringLiteral("SELECT materialsId FROM sorvanite_materialhaskeywords")), QStringList{ mineId });
    QCOMPARE(medium.user(), 1u);
}

// The include that follows is needed because classes with Q_OBJECT are defined in this source file
// and not in a header.
QTEST_MAIN(TestMediumStoreTransaction)
#include "tst_mediumstoretransaction.moc"
