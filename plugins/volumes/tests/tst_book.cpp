// A book stored into and loaded from the books' table, its export texts and
// the model that shows books.

#include "bookfixture.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include <vtransactionscope.h>

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTextDocument>
#include <QTextTable>

namespace {

const QStringList Tables = { "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_materialhaspersons",
                             "books_books" };

}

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
    void bibtex_data();
    void bibtex();
    void valuesByKey();
    void copyKeepsBookFields();
    void tableExport();
    void ownerColumnGetsTheUserDelegate();

private:
    Medium* newBook(const QString& title);
    QStringList counts() const;
    int count(const QString& sql) const { return fixture.db->scalar(sql).toInt(); }

    BookTest::Fixture fixture;
    std::vector<std::unique_ptr<Medium>> media;
};

void TestBook::initTestCase()
{
    QVERIFY(fixture.loadPlugin());
    QString error;
    QVERIFY2(fixture.createDatabase(QStringLiteral("book"), true, error), qPrintable(error));
    QVERIFY(fixture.addCatalogue());
}

void TestBook::init()
{
    media.clear();
    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_books")));
    QVERIFY(fixture.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    for (const QString& table : Tables + QStringList{ "sorvanite_materialpersons" })
        QVERIFY(fixture.db->exec(QStringLiteral("TRUNCATE TABLE ") + table));
    QVERIFY(fixture.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) "
                                            "VALUES (1, 'Austen', 'Jane')")));
}

void TestBook::cleanupTestCase()
{
    media.clear();
    fixture.tearDown();
}

// A book that can be stored without asking the user for anything.
Medium* TestBook::newBook(const QString& title)
{
    Medium* book = fixture.plugin->newMedium(QStringLiteral("book"), nullptr);
    media.emplace_back(book);
    book->setTitle(title);
    book->setManufacturer(1, true);
    book->setGenre(1, true);
    return book;
}

// Rows of the tables a book store writes, in the order of Tables.
QStringList TestBook::counts() const
{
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
    QTest::addColumn<QString>("storedDate");
    QTest::newRow("all fields") << 350u << 2u << "Berlin" << QDate(1995, 3, 14) << "1995-03-14";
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
    QVERIFY(book->setProperty("pages", pages));
    QVERIFY(book->setProperty("edition", edition));
    QVERIFY(book->setProperty("publicationPlace", place));
    QVERIFY(book->setProperty("publicationDate", date));
    QSignalSpy errors(book, SIGNAL(error(QString)));
    QVERIFY(book->store(true, true));
    QVERIFY(book->id() != 0);
    QCOMPARE(errors.count(), 0);

    QSqlQuery row(fixture.db->admin());
    QVERIFY(row.exec(QStringLiteral("SELECT materialsId, pages, edition, publicationPlace, "
                                    "IFNULL(publicationDate, '<null>') FROM books_books")));
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toUInt(), book->id());
    QCOMPARE(row.value(1).toUInt(), pages);
    QCOMPARE(row.value(2).toUInt(), edition);
    QCOMPARE(row.value(3).toString(), place);
    QCOMPARE(row.value(4).toString(), storedDate);
    QVERIFY(!row.next());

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
    QVERIFY(loaded->load(book->id(), 0));
    compareBook(loaded, pages);

    // Storing again updates the one row of the book.
    QVERIFY(book->setProperty("pages", pages + 10));
    QVERIFY(book->store(false, true));
    QCOMPARE(counts(), (QStringList{ "1", "1", "0", "1" }));

    // From the core's mixed view, which has no book columns.
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    QSqlQuery mixed(db);
    QVERIFY(mixed.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=%1").arg(book->id())));
    QVERIFY(mixed.next());
    Medium* selected = newBook(QString());
    QVERIFY(selected->select(mixed.record()));
    compareBook(selected, pages + 10);
}

void TestBook::rowOfAnotherViewNeedsItsBookRow()
{
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) "
                                            "SELECT 40, id, 'Loose' FROM sorvanite_materialtypes WHERE name='book'")));
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    QSqlQuery mixed(db);
    QVERIFY(mixed.exec(QStringLiteral("SELECT * FROM viewmaterials WHERE id=40")));
    QVERIFY(mixed.next());
    QVERIFY(!newBook(QString())->select(mixed.record()));
}

void TestBook::failedStoreTakesBackWhatItGave_data()
{
    QTest::addColumn<bool>("failCommit");
    QTest::addColumn<QString>("message");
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
    if (failCommit)
        VTransactionScope::failCommitsForTesting(true);
    else
        QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER refuse_books BEFORE INSERT ON books_books FOR EACH ROW "
                                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'")));
    QSignalSpy errors(book, SIGNAL(error(QString)));
    const bool stored = book->store(true, true);
    VTransactionScope::failCommitsForTesting(false);
    QVERIFY(!stored);
    QCOMPARE(book->id(), 0u);
    QCOMPARE(book->user(), 0u);
    QCOMPARE(counts(), (QStringList{ "0", "0", "0", "0" }));
    if (!message.isEmpty())
        QVERIFY(errors.count() > 0 && errors.last().at(0).toString() == message);

    // Once the cause is gone the same medium stores once, whole.
    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse_books")));
    QVERIFY(book->store(true, true));
    QVERIFY(book->id() != 0);
    QCOMPARE(counts(), (QStringList{ "1", "1", "1", "1" }));
    QCOMPARE(count(QStringLiteral("SELECT pages FROM books_books WHERE materialsId=%1").arg(book->id())), 300);
}

void TestBook::withoutTransactionNothingIsUndone()
{
    Medium* book = newBook(QStringLiteral("Ulysses"));
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER refuse_books BEFORE INSERT ON books_books FOR EACH ROW "
                                            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'")));
    QVERIFY(!book->store(true, false));
    const unsigned id = book->id();
    QVERIFY(id != 0);
    QCOMPARE(counts(), (QStringList{ "1", "1", "0", "0" }));

    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER refuse_books")));
    QVERIFY(book->store(true, false));
    QCOMPARE(book->id(), id);
    QCOMPARE(counts(), (QStringList{ "1", "1", "0", "1" }));
}

void TestBook::bibtex_data()
{
    QTest::addColumn<QStringList>("persons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("entry");
    QTest::newRow("two persons and a year")
        << QStringList{ "Pratchett", "Terry", "Gaiman", "Neil" } << "Good {Omens} @ \"Home\"" << QDate(1990, 5, 1)
        << "@book{TER1990,\n"
           "\ttitle = {Good \\textbraceleft{}Omens\\textbraceright{} @ {\"}Home{\"}},\n"
           "\tauthor = {Terry Pratchett and Neil Gaiman},\n"
           "\tpublisher = {Acme},\n"
           "\tyear = {1990}\n"
           "}\n";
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
    for (int i = 0; i + 1 < persons.size(); i += 2)
        book->setMaterialPerson(persons.at(i), persons.at(i + 1), QStringLiteral("Author"));
    QVERIFY(book->setProperty("publicationDate", date));
    QCOMPARE(book->exportPlainText(Medium::Bibtex), entry);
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
    QVERIFY(book->value(QStringLiteral("pages"), 1) != QVariant(512u));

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
    QTextTable* table = cursor.insertTable(1, 1);
    QVERIFY(!book->exportTextTable(table, Medium::Bibtex, false));
    QVERIFY(book->exportTextTable(table, Medium::Table, true));
    QVERIFY(book->exportTextTable(table, Medium::Table, false));
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 7);
    auto cells = [table](int row) {
        QStringList out;
        for (int column = 0; column < table->columns(); ++column)
            out << table->cellAt(row, column).firstCursorPosition().block().text();
        return out;
    };
    QCOMPARE(cells(0).mid(2, 2), (QStringList{ "Edition", "Publisher" }));
    QCOMPARE(cells(0).mid(5), (QStringList{ "Pages", "Wish" }));
    QCOMPARE(cells(1), (QStringList{ "Table", "", "2", "Acme", "", "120", "Yes" }));
}

void TestBook::ownerColumnGetsTheUserDelegate()
{
    std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("book"), nullptr));
    QTableView view;
    model->addItemDelegates(&view);
    for (int column = 0; column < 14; ++column) {
        QAbstractItemDelegate* delegate = view.itemDelegateForColumn(column);
        QCOMPARE(delegate && qstrcmp(delegate->metaObject()->className(), "DelegateUser") == 0, column == 13);
    }
    model->addItemDelegates(nullptr);
}

QTEST_MAIN(TestBook)
#include "tst_book.moc"
