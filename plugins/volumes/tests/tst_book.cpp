// A book stored into and loaded from the books' table, its export texts and
// the model that shows books.

#include "bookfixture.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include <commitproxy.h>
#include <signaltexts.h>
#include <vsqldatabase.h>
#include <vstoreattempt.h>
#include <vtransactionscope.h>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTextDocument>
#include <QTextTable>

namespace {

// Takes a book through storing, loading, conflicting edits, export and display against a test
// database. One fixture supplies the plugin and the database for the whole run, while init empties
// the book tables and puts back a single person before each test. The tests get a book from
// newBook, change it, let it store or load itself, and compare the object with the rows. The order
// of the tables listed here fixes how the results of counts are read.
const QStringList Tables = { "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_materialhaspersons",
                             "books_books" };

}

// A slot whose name ends in _data fills the table for the slot named without that ending. QtTest
// runs init before each data row as well, so no row sees the books of the row before it.
class TestBook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void storeAndLoad_data();
    void storeAndLoad();
    void rowOfAnotherViewNeedsItsBookRow();
    void failedStoreTakesBackWhatItGave_data();
    void failedStoreTakesBackWhatItGave();
    void withoutTransactionNothingIsUndone();
    void commitAnswerLost_data();
    void commitAnswerLost();
    void anotherUsersEditOfTheBookRow_data();
    void anotherUsersEditOfTheBookRow();
    void bibtex_data();
    void bibtex();
    void valuesByKey();
    void copyKeepsBookFields();
    void tableExport();
    void ownerColumnGetsTheUserDelegate();

private:
    // The returned pointer is borrowed: media owns the book, which lives until the next init or
    // cleanupTestCase clears that list.
    Medium* newBook(const QString& title);
    QStringList counts() const;
    // toInt gives 0 for anything that is not a number, so an expected 0 could not be told from an
    // unreadable result.
    int count(const QString& sql) const { return fixture.db->scalar(sql).toInt(); }

    BookTest::Fixture fixture;
    // Declared after fixture and therefore destroyed before it, as the books are made by the
    // fixture's plugin.
    std::vector<std::unique_ptr<Medium>> media;
};

// The plugin comes first because newBook asks it for books. The catalogue is added only once: init
// does not list it among the tables it empties, so newBook can use manufacturer 1 and genre 1 in
// each test. When a check fails here, QtTest runs none of the tests.
void TestBook::initTestCase()
{
    QVERIFY(fixture.loadPlugin());
    QString error;
    QVERIFY2(fixture.createDatabase(QStringLiteral("book"), true, error), qPrintable(error));
    QVERIFY(fixture.addCatalogue());
}

void TestBook::init()
{
    // The books of the previous test go before their rows do.
    media.clear();
    // A test that stops at a failed check leaves its trigger behind, and that would refuse the
    // book rows of the tests after it.
    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_books")));
    // MySQL refuses to truncate a table that a foreign key refers to, even an empty one. The
    // setting belongs to the connection, so it is switched back on below for the constraints to
    // hold again.
    QVERIFY(fixture.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    // The persons are emptied here but kept out of Tables, since init itself puts one in and
    // counts would report it.
    for (const QString& table : Tables + QStringList{ "sorvanite_materialpersons" })
        QVERIFY(fixture.db->exec(QStringLiteral("TRUNCATE TABLE ") + table));
    QVERIFY(fixture.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    // The tests that store an author use exactly this person, so the name they give already has a
    // row.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) "
                                            "VALUES (1, 'Austen', 'Jane')")));
}

void TestBook::cleanupTestCase()
{
    // Releases the last test's books while the plugin's fixture is still up.
    media.clear();
    fixture.tearDown();
}

// A book that can be stored without asking the user for anything.
Medium* TestBook::newBook(const QString& title)
{
    Medium* book = fixture.plugin->newMedium(QStringLiteral("book"), nullptr);
    // Ownership passes to the list at once, so a check that fails later leaks nothing. Growth of
    // the vector moves the smart pointers and not the books, so pointers handed out earlier stay
    // valid.
    media.emplace_back(book);
    book->setTitle(title);
    book->setManufacturer(1, true);
    book->setGenre(1, true);
    return book;
}

// Rows of the tables a book store writes, in the order of Tables.
QStringList TestBook::counts() const
{
    // One stored book without persons gives 1, 1, 0, 1; with one author it gives 1, 1, 1, 1.
    // Comparing the whole list shows in one step which table has a row too many or too few.
    QStringList out;
    for (const QString& table : Tables)
        out << QString::number(fixture.db->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt());
    return out;
}

void TestBook::storeAndLoad_data()
{
    QTest::addColumn<uint>("pages");
    QTest::addColumn<uint>("edition");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QDate>("date");
    // The date as text from the database, where "<null>" stands for SQL NULL.
    QTest::addColumn<QString>("storedDate");
    QTest::newRow("all fields") << 350u << 2u << "Berlin" << QDate(1995, 3, 14) << "1995-03-14";
    // Zero, empty text and an invalid date are the values of a book nobody filled in. Only the
    // date has to end up as NULL.
    QTest::newRow("no date") << 0u << 0u << "" << QDate() << "<null>";
}

void TestBook::storeAndLoad()
{
    QFETCH(uint, pages);
    QFETCH(uint, edition);
    QFETCH(QString, place);
    QFETCH(QDate, date);
    QFETCH(QString, storedDate);

    Medium* book = newBook(QStringLiteral("Dune"));
    // setProperty returns true only for a declared property that takes the value. A misspelt name
    // would create a dynamic property and return false, so the checks catch it.
    QVERIFY(book->setProperty("pages", pages));
    QVERIFY(book->setProperty("edition", edition));
    QVERIFY(book->setProperty("publicationPlace", place));
    QVERIFY(book->setProperty("publicationDate", date));
    QSignalSpy errors(book, SIGNAL(error(QString)));
    QVERIFY(book->store(true, true));
    QVERIFY(book->id() != 0);
    QCOMPARE(errors.count(), 0);

    QSqlQuery row(fixture.db->admin());
    // IFNULL makes a missing date visible: read directly, NULL would turn into an empty string.
    // The other columns are read without it, and there NULL would look like 0 or empty text.
    QVERIFY(row.exec(QStringLiteral("SELECT materialsId, pages, edition, publicationPlace, "
                                    "IFNULL(publicationDate, '<null>') FROM books_books")));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toUInt(), book->id());
    QCOMPARE(row.value(1).toUInt(), pages);
    QCOMPARE(row.value(2).toUInt(), edition);
    QCOMPARE(row.value(3).toString(), place);
    QCOMPARE(row.value(4).toString(), storedDate);
    // A second row would mean that one store wrote the book twice.
    QVERIFY(!row.next());

    // Compares by attribute key, where place and date are called pubPlace and pubDate. The pages
    // are a parameter because the book is changed between the two uses. A failed QCOMPARE leaves
    // only this lambda: the test is marked as failed but runs on.
    auto compareBook = [&](Medium* loaded, uint expectedPages) {
        QCOMPARE(loaded->id(), book->id());
        QCOMPARE(loaded->title(), QStringLiteral("Dune"));
        QCOMPARE(loaded->value(QStringLiteral("pages"), 0).toUInt(), expectedPages);
        QCOMPARE(loaded->value(QStringLiteral("edition"), 0).toUInt(), edition);
        QCOMPARE(loaded->value(QStringLiteral("pubPlace"), 0).toString(), place);
        QCOMPARE(loaded->value(QStringLiteral("pubDate"), 0).toDate(), date);
    };
    // From the books' own view.
    Medium* loaded = newBook(QString());
    // A fresh object with an empty title is loaded, so what compareBook finds can only come from
    // the database.
    QVERIFY(loaded->load(book->id(), 0));
    compareBook(loaded, pages);

    // Storing again updates the one row of the book.
    QVERIFY(book->setProperty("pages", pages + 10));
    // The pages went from 350 to 360, or from 0 to 10 in the second data row. The counts below
    // must stay at one row per table, with 0 for persons because none was set.
    QVERIFY(book->store(false, true));
    QCOMPARE(counts(), (QStringList{ "1", "1", "0", "1" }));

    // From the core's mixed view, which has no book columns.
    VSqlDatabase db = VSqlDatabase::database();
    // The default connection may be open already from the stores above; it is opened only if not.
    QVERIFY(db.isOpen() || db.open());
    QSqlQuery mixed(db);
    QVERIFY(mixed.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=%1").arg(book->id())));
    QVERIFY(mixed.next());
    Medium* selected = newBook(QString());
    // The record carries no pages, edition, place or date, so select has to fetch them from the
    // book's own row. Expecting pages + 10 shows that it gets the value stored last.
    QVERIFY(selected->select(mixed.record()));
    compareBook(selected, pages + 10);
}

void TestBook::rowOfAnotherViewNeedsItsBookRow()
{
    // Makes a material of type book that has no row in books_books. The type's id is looked up by
    // name; if that type were missing, nothing would be inserted and the check on mixed.next()
    // below would fail.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) "
                                            "SELECT 40, id, 'Loose' FROM sorvanite_materialtypes WHERE name='book'")));
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    QSqlQuery mixed(db);
    QVERIFY(mixed.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=40")));
    QVERIFY(mixed.next());
    // select has to report failure here instead of handing out a book with its own fields left
    // blank.
    QVERIFY(!newBook(QString())->select(mixed.record()));
}

void TestBook::failedStoreTakesBackWhatItGave_data()
{
    QTest::addColumn<bool>("failCommit");
    QTest::addColumn<QString>("message");
    // An empty message means that the error text is not compared in this row.
    QTest::newRow("book row refused") << false << QString();
    QTest::newRow("commit failed") << true << "Could not store medium! Commit has failed!";
}

void TestBook::failedStoreTakesBackWhatItGave()
{
    QFETCH(bool, failCommit);
    QFETCH(QString, message);

    Medium* book = newBook(QStringLiteral("Emma"));
    book->setMaterialPerson(QStringLiteral("Austen"), QStringLiteral("Jane"), QStringLiteral("Author"));
    QVERIFY(book->setProperty("pages", 300u));
    // The two causes strike at different moments. The trigger refuses the book row after core rows
    // have been written, as withoutTransactionNothingIsUndone shows, while the failing commit
    // comes when all rows are in place.
    if (failCommit)
        VTransactionScope::failCommitsForTesting(true);
    else
        QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER refuse_books BEFORE INSERT ON books_books FOR EACH ROW "
                                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'")));
    QSignalSpy errors(book, SIGNAL(error(QString)));
    const bool stored = book->store(true, true);
    // Switched off before the first check, because a failing QVERIFY leaves the function and the
    // switch would stay on for the tests that follow.
    VTransactionScope::failCommitsForTesting(false);
    QVERIFY(!stored);
    // The id and the user given during the store must be taken back together with the rows;
    // otherwise the object would claim a row that does not exist.
    QCOMPARE(book->id(), 0u);
    QCOMPARE(book->user(), 0u);
    QCOMPARE(counts(), (QStringList{ "0", "0", "0", "0" }));
    // Only the last error is compared, so others may come before it.
    if (!message.isEmpty())
        QVERIFY(errors.count() > 0 && errors.last().at(0).toString() == message);

    // Once the cause is gone the same medium stores once, whole.
    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_books")));
    // The counts after this second try are 1 throughout, the person link included: nothing of the
    // first try is left over, and nothing set on the book was lost by it.
    QVERIFY(book->store(true, true));
    QVERIFY(book->id() != 0);
    QCOMPARE(counts(), (QStringList{ "1", "1", "1", "1" }));
    QCOMPARE(count(QStringLiteral("SELECT pages FROM books_books WHERE materialsId=%1").arg(book->id())), 300);
}

// The counterpart of the test above: with false as its second argument, store runs without a
// transaction, so what was written before the failure stays.
void TestBook::withoutTransactionNothingIsUndone()
{
    Medium* book = newBook(QStringLiteral("Ulysses"));
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER refuse_books BEFORE INSERT ON books_books FOR EACH ROW "
                                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'")));
    QVERIFY(!book->store(true, false));
    const unsigned id = book->id();
    // The core rows exist, so the book has to keep their id; without it the next store would add a
    // second material.
    QVERIFY(id != 0);
    QCOMPARE(counts(), (QStringList{ "1", "1", "0", "0" }));

    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER refuse_books")));
    // The second try completes the first one: same id, still one core row, and now the book row
    // that was missing.
    QVERIFY(book->store(true, false));
    QCOMPARE(book->id(), id);
    QCOMPARE(counts(), (QStringList{ "1", "1", "0", "1" }));
}

void TestBook::commitAnswerLost_data()
{
    // The fault travels as int, which QtTest can hold without registering the enum, and is cast
    // back where it is used.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("information");
    // The commit takes effect and only the answer is lost, so store must return true and tell the
    // user by an information, not an error.
    QTest::newRow("answer cut off") << int(SorvTest::CommitProxy::DropAnswer) << true << QStringList()
                                    << QStringList { VStoreAttempt::storedAfterAllText() };
    // The commit itself does not get through, so nothing is stored and the user gets an error
    // instead.
    QTest::newRow("commit cut off") << int(SorvTest::CommitProxy::DropCommit) << false
                                    << QStringList { VStoreAttempt::connectionLostText() } << QStringList();
}

// The server's answer to the COMMIT of a new book is lost: whether it was
// stored is asked at once, the user is told, and saving again never stores
// a second book.
void TestBook::commitAnswerLost()
{
    QFETCH(int, fault);
    QFETCH(bool, stored);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, information);

    // Puts the proxy in the way of the default connection. counts and count go on reading through
    // fixture.db.
    SorvTest::ProxiedDefaultConnection proxied(*fixture.db);
    QString error;
    QVERIFY2(proxied.start(&error), qPrintable(error));
    SorvTest::CommitProxy& proxy = proxied.proxy();

    Medium* book = newBook(QStringLiteral("Persuasion"));
    book->setMaterialPerson(QStringLiteral("Austen"), QStringLiteral("Jane"), QStringLiteral("Author"));
    QVERIFY(book->setProperty("pages", 250u));
    QSignalSpy errorSpy(book, SIGNAL(error(QString)));
    QSignalSpy informationSpy(book, SIGNAL(information(QString)));
    // Armed immediately before the store, so that the commit spoiled is the one of this book.
    proxy.spoilNextCommit(SorvTest::CommitProxy::Fault(fault));
    QCOMPARE(book->store(true, true), stored);
    // Exactly one commit may have passed: the outcome is found out by asking, not by committing
    // again.
    QCOMPARE(proxy.commits(), 1);
    QCOMPARE(SorvTest::signalTexts(errorSpy), errors);
    QCOMPARE(SorvTest::signalTexts(informationSpy), information);
    if (stored) {
        QCOMPARE(counts(), (QStringList{ "1", "1", "1", "1" }));
        // The object must hold the id of the row that exists, or the save below could not find it.
        QCOMPARE(count(QStringLiteral("SELECT materialsId FROM books_books")), int(book->id()));
    } else {
        QCOMPARE(counts(), (QStringList{ "0", "0", "0", "0" }));
        QCOMPARE(book->id(), 0u);
    }

    // Saved again with a change: still one book, as it stands now.
    errorSpy.clear();
    QVERIFY(book->setProperty("pages", 260u));
    // After "answer cut off" this updates the stored book, after "commit cut off" it inserts the
    // first one. Both must end with one book of 260 pages.
    QVERIFY2(book->store(true, true), qPrintable(SorvTest::signalTexts(errorSpy).join(QLatin1Char('\n'))));
    QCOMPARE(counts(), (QStringList{ "1", "1", "1", "1" }));
    QCOMPARE(count(QStringLiteral("SELECT pages FROM books_books WHERE materialsId=%1").arg(book->id())), 260);
}

void TestBook::anotherUsersEditOfTheBookRow_data()
{
    QTest::addColumn<QString>("theirs");  // another user's change, stored first
    QTest::addColumn<QString>("key");     // this user's change of the loaded book
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("refusal"); // the field named when refused
    QTest::addColumn<QString>("stored");  // pages, edition, place, date, title afterwards

    // Starting from 300|1|Bath|1815-12-23|Emma, the other user sets the pages to 420 and this user
    // the edition to 3. Both changes survive, as they touch different fields.
    QTest::newRow("other fields") << "pages=420" << "edition" << QVariant(3u) << QString()
                                  << "420|3|Bath|1815-12-23|Emma";
    QTest::newRow("a core field") << "title='Emma (annotated)'" << "pubPlace" << QVariant(QStringLiteral("London"))
                                  << QString() << "300|1|London|1815-12-23|Emma (annotated)";
    // Both users chose the same date, so there is nothing to decide between and the save goes
    // through.
    QTest::newRow("same date, same value") << "publicationDate='1816-01-01'" << "pubDate"
                                           << QVariant(QDate(1816, 1, 1)) << QString() << "300|1|Bath|1816-01-01|Emma";
    // Both changed the pages: the other user's 420 stays and 512 is dropped. The title remains
    // Emma, although this user's save carried a new one.
    QTest::newRow("same field") << "pages=420" << "pages" << QVariant(512u) << "Pages" << "420|1|Bath|1815-12-23|Emma";
    // The message names the field by its label, "Pub. Date", and not by the key pubDate.
    QTest::newRow("same date") << "publicationDate='1816-01-01'" << "pubDate" << QVariant(QDate(1820, 5, 5))
                               << "Pub. Date" << "300|1|Bath|1816-01-01|Emma";
}

// Another user changes the stored book while this user edits it: the book's
// own row keeps what only the other changed, and a field both changed
// refuses this user's save, core row included.
void TestBook::anotherUsersEditOfTheBookRow()
{
    QFETCH(QString, theirs);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);

    Medium* book = newBook(QStringLiteral("Emma"));
    QVERIFY(book->setValue(QStringLiteral("pages"), 300u));
    QVERIFY(book->setValue(QStringLiteral("edition"), 1u));
    QVERIFY(book->setValue(QStringLiteral("pubPlace"), QStringLiteral("Bath")));
    QVERIFY(book->setValue(QStringLiteral("pubDate"), QDate(1815, 12, 23)));
    QVERIFY(book->store(true, true));
    // A second object for the same row takes the part of this user's editor. What it loads here is
    // the state that later changes are measured against.
    Medium* mine = newBook(QString());
    QVERIFY(mine->load(book->id(), book->user()));

    // The change itself tells which table it belongs to: one that begins with "title" goes to the
    // core row, any other to the book row. The two tables also name their key column differently.
    const QString table = theirs.startsWith(QLatin1String("title")) ? QStringLiteral("sorvanite_materials")
                                                                    : QStringLiteral("books_books");
    const QString keyColumn = table == QLatin1String("books_books") ? QStringLiteral("materialsId") : QStringLiteral("id");
    // Written straight to the table, so the object loaded above learns nothing of it before it
    // stores. The three texts are filled in by one call and the id by a second.
    QVERIFY(fixture.db->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3=%4").arg(table, theirs, keyColumn).arg(book->id())));

    QVERIFY(mine->setValue(key, value));
    // Gives a refused save a change of the core row as well, so the final comparison shows that
    // this part was held back too. The new title also appears in the message.
    if (!refusal.isEmpty())
        mine->setTitle(QStringLiteral("Emma, mine"));
    QSignalSpy errors(mine, SIGNAL(error(QString)));
    const bool saved = mine->store(false, true);
    QCOMPARE(saved, refusal.isEmpty());
    if (!saved) {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Could not store \"Emma, mine\": another user has changed the field \"%1\" since it was "
                                "loaded here. Nothing of this save was stored; reload the medium and enter your changes "
                                "again.")
                     .arg(refusal));
    }
    // column returns a list, so a second joined row would fail the comparison as well as a wrong
    // value.
    QCOMPARE(fixture.db->column(QStringLiteral("SELECT CONCAT(b.pages, '|', b.edition, '|', b.publicationPlace, '|', "
                                               "b.publicationDate, '|', m.title) FROM books_books b JOIN "
                                               "sorvanite_materials m ON m.id=b.materialsId")),
             QStringList { stored });
    // The object must also have taken over the other user's change: in the first data row it
    // loaded 300 pages and has to show 420 after saving only the edition.
    if (saved) {
        // The book shows what is stored.
        QCOMPARE(QStringList({ mine->value(QStringLiteral("pages"), 0).toString(),
                               mine->value(QStringLiteral("edition"), 0).toString(),
                               mine->value(QStringLiteral("pubPlace"), 0).toString(),
                               mine->value(QStringLiteral("pubDate"), 0).toDate().toString(Qt::ISODate),
                               mine->title() })
                     .join(QLatin1Char('|')),
                 stored);
    }
}

void TestBook::bibtex_data()
{
    // A flat list of name and given name in turn, two entries for each person.
    QTest::addColumn<QStringList>("persons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("entry");
    // The entry's key joins TER, from the first person's given name Terry, with the year 1990.
    // Braces in the title become \textbraceleft{} and \textbraceright{}, a double quote is wrapped
    // in braces, and the @ stays as it is.
    QTest::newRow("two persons and a year")
        << QStringList{ "Pratchett", "Terry", "Gaiman", "Neil" } << "Good {Omens} @ \"Home\"" << QDate(1990, 5, 1)
        << "@book{TER1990,\n"
           "\ttitle = {Good \\textbraceleft{}Omens\\textbraceright{} @ {\"}Home{\"}},\n"
           "\tauthor = {Terry Pratchett and Neil Gaiman},\n"
           "\tpublisher = {Acme},\n"
           "\tyear = {1990}\n"
           "}\n";
    // Without persons and date the key is empty, but the author and year lines are still written
    // with empty braces.
    QTest::newRow("no persons, no date") << QStringList() << "Anonymous" << QDate()
                                         << "@book{,\n"
                                            "\ttitle = {Anonymous},\n"
                                            "\tauthor = {},\n"
                                            "\tpublisher = {Acme},\n"
                                            "\tyear = {}\n"
                                            "}\n";
}

void TestBook::bibtex()
{
    QFETCH(QStringList, persons);
    QFETCH(QString, title);
    QFETCH(QDate, date);
    QFETCH(QString, entry);

    Medium* book = newBook(title);
    // Takes two entries at a time: for four entries i is 0 and then 2. The condition i + 1 < size
    // keeps the last read inside the list and skips an empty one.
    for (int i = 0; i + 1 < persons.size(); i += 2)
        book->setMaterialPerson(persons.at(i), persons.at(i + 1), QStringLiteral("Author"));
    QVERIFY(book->setProperty("publicationDate", date));
    QCOMPARE(book->exportPlainText(Medium::Bibtex), entry);
    // A format this method does not serve gives a null string, which isNull tells apart from an
    // export that is merely empty.
    QVERIFY(book->exportPlainText(Medium::Table).isNull());
}

void TestBook::valuesByKey()
{
    Medium* book = newBook(QStringLiteral("Key"));
    QVERIFY(book->setValue(QStringLiteral("pages"), 512));
    QVERIFY(book->setValue(QStringLiteral("edition"), 3));
    QVERIFY(book->setValue(QStringLiteral("pubPlace"), QStringLiteral("Wien")));
    QVERIFY(book->setValue(QStringLiteral("pubDate"), QDate(2001, 2, 3)));
    QVERIFY(book->setValue(QStringLiteral("title"), QStringLiteral("Changed")));
    QCOMPARE(book->title(), QStringLiteral("Changed"));
    // The keys are not the property names.
    QCOMPARE(book->property("publicationPlace").toString(), QStringLiteral("Wien"));
    QCOMPARE(book->property("publicationDate").toDate(), QDate(2001, 2, 3));
    QCOMPARE(book->property("edition").toUInt(), 3u);
    // The pages are answered for 0 as the second argument, as used elsewhere in these tests, and
    // must not be for 1.
    QVERIFY(book->value(QStringLiteral("pages"), 1) != QVariant(512u));

    // Seven labels from position 3 on. Two of them are fetched through attrs, so the test does not
    // repeat their wording.
    QCOMPARE(book->supportedAttributesTrans().mid(3, 7),
             (QStringList{ "Edition", "Publisher", book->attrs("genre", 5).trans, "Pub. Place", "Pub. Date",
                           book->attrs("min", 8).trans, "Pages" }));
    // Among media of mixed types the columns are the generic ones, while the
    // book still answers its own keys.
    book->setCompatibilityMode(true);
    QVERIFY(!book->supportedAttributes().contains(QStringLiteral("pages")));
    QCOMPARE(book->value(QStringLiteral("pages"), 0).toUInt(), 512u);
}

void TestBook::copyKeepsBookFields()
{
    Medium* book = newBook(QStringLiteral("Original"));
    book->setProperty("pages", 77u);
    book->setProperty("edition", 4u);
    book->setProperty("publicationPlace", QStringLiteral("Bern"));
    book->setProperty("publicationDate", QDate(1980, 1, 1));
    std::unique_ptr<Medium> copy(book->copyMedium());
    QVERIFY(copy);
    // The copy has to be a Book and not a plain Medium, or it would have no properties for the
    // four values compared below. The caller owns it.
    QCOMPARE(copy->metaObject()->className(), "Book");
    QCOMPARE(copy->title(), QStringLiteral("Original"));
    for (const char* property : { "pages", "edition", "publicationPlace", "publicationDate" })
        QCOMPARE(copy->property(property), book->property(property));
}

void TestBook::tableExport()
{
    Medium* book = newBook(QStringLiteral("Table"));
    book->setProperty("pages", 120u);
    book->setProperty("edition", 2u);
    book->setWish(true);
    QTextDocument document;
    QTextCursor cursor(&document);
    // Starts with a single cell, so the final size of two rows and seven columns comes from the
    // export.
    QTextTable* table = cursor.insertTable(1, 1);
    // A refused format must leave the table alone: the header is still expected in row 0
    // afterwards.
    QVERIFY(!book->exportTextTable(table, Medium::Bibtex, false));
    // The call with true writes the header row, the one with false the book below it.
    QVERIFY(book->exportTextTable(table, Medium::Table, true));
    QVERIFY(book->exportTextTable(table, Medium::Table, false));
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 7);
    // Reads the first text block of each cell in a row, which is enough as the cells expected here
    // hold one short text.
    auto cells = [table](int row) {
        QStringList out;
        for (int column = 0; column < table->columns(); ++column)
            out << table->cellAt(row, column).firstCursorPosition().block().text();
        return out;
    };
    QCOMPARE(cells(0).mid(2, 2), (QStringList{ "Edition", "Publisher" }));
    QCOMPARE(cells(0).mid(5), (QStringList{ "Pages", "Wish" }));
    // The book has no person and no genre text is expected, so columns 1 and 4 are empty. The last
    // cell shows the wish as "Yes".
    QCOMPARE(cells(1), (QStringList{ "Table", "", "2", "Acme", "", "120", "Yes" }));
}

void TestBook::ownerColumnGetsTheUserDelegate()
{
    // Declared before the view, so the view is destroyed while the model and what it attached
    // still exist.
    std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("book"), nullptr));
    QTableView view;
    model->addItemDelegates(&view);
    // Checks the 14 columns one by one: only column 13 may have the user delegate. A column
    // without a delegate of its own returns null, hence the test of the pointer before its class
    // name is read.
    for (int column = 0; column < 14; ++column) {
        QAbstractItemDelegate* delegate = view.itemDelegateForColumn(column);
        QCOMPARE(delegate && qstrcmp(delegate->metaObject()->className(), "DelegateUser") == 0, column == 13);
    }
    // Without a view there is nothing to compare; the call only has to return.
    model->addItemDelegates(nullptr);
}

// Creates a QApplication before the tests run, which QTableView needs.
QTEST_MAIN(TestBook)
#include "tst_book.moc"
