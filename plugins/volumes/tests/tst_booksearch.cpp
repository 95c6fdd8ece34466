// The page of book conditions: what the form turns into search conditions,
// and a search of the books' view through it.

#include "bookfixture.h"

#include <listedmedia.h>
#include <listedsearch.h>
#include <paintedcells.h>

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchdetailswidget.h"
#include "model/sqlconstraint.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>

namespace {

// Drives the page of book conditions and checks what it yields, then searches a database of three
// books through a model and a query thread. Form creates the page and looks up its editors by
// object name, and described() turns the conditions into comparable text. The tests with a model
// start a thread, load, flush, read the rows, and stop the thread only after the model's block has
// ended. The three books from initTestCase are shared, and the last test adds many more for the
// same owner, so it has to stay behind those that expect exactly three.
struct Form
{
    // Owns the page, and with it the editors below, which are its children: the plain pointers are
    // valid only as long as this one is.
    std::unique_ptr<SearchDetailsWidget> page;
    QSpinBox* edition = nullptr;
    QComboBox* editionMode = nullptr;
    QDateEdit* date = nullptr;
    QComboBox* dateMode = nullptr;
    QLineEdit* place = nullptr;
    QSpinBox* pages = nullptr;
    QComboBox* pagesMode = nullptr;

    explicit Form(MediaPlugin* plugin)
        : page(plugin->searchWidget(QStringLiteral("book")))
    {
        // Without a page the editor pointers stay null, so complete() reports the failure instead
        // of the constructor crashing.
        if (!page)
            return;
        edition = page->findChild<QSpinBox*>(QStringLiteral("editionEdit"));
        editionMode = page->findChild<QComboBox*>(QStringLiteral("editionModeEdit"));
        date = page->findChild<QDateEdit*>(QStringLiteral("pubDateEdit"));
        dateMode = page->findChild<QComboBox*>(QStringLiteral("pubDateModeEdit"));
        place = page->findChild<QLineEdit*>(QStringLiteral("pubPlaceEdit"));
        pages = page->findChild<QSpinBox*>(QStringLiteral("pagesEdit"));
        pagesMode = page->findChild<QComboBox*>(QStringLiteral("pageModeEdit"));
    }
    // findChild() gives null for a name it does not find. Tests check this before they touch an
    // editor, so a renamed editor ends in a failed check and not in a null access.
    bool complete() const { return edition && editionMode && date && dateMode && place && pages && pagesMode; }
};

// "text [values]" per condition.
QStringList described(const QList<SqlConstraint>& constraints)
{
    QStringList out;
    for (const SqlConstraint& c : constraints) {
        QStringList values;
        for (const QVariant& v : c.bindValues())
            values << v.toString();
        // The condition "edition<=?" with the bound value 2 becomes "edition<=? [2]". Several
        // values are separated by commas, and a date appears in ISO form, as in "[1995-03-01]".
        out << c.constraint() + QStringLiteral(" [") + values.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return out;
}

QStringList items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

}

class TestBookSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void untouchedFormGivesNoCondition();
    void conditions_data();
    void conditions();
    void dateCountsOnceTouched();
    void returnInPlaceStartsSearch();
    void searchThroughBookView_data();
    void searchThroughBookView();
    void searchWithoutFormReadsBookColumns();
    void bookWhoseColumnsCannotBeReadIsNotStored();
    void searchRowsShowTheirLists();

private:
    BookTest::Fixture fixture;
};

void TestBookSearch::initTestCase()
{
    QVERIFY(fixture.loadPlugin());
    QString error;
    QVERIFY2(fixture.createDatabase(QStringLiteral("booksearch"), true, error), qPrintable(error));
    // Three books owned by one user: pages, edition, place, date.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                            "VALUES (7, 'Me', 'I', 'me', '')")));
    // Title, pages, edition, place and date, all as text because they are pasted into the SQL
    // below.
    const char* books[][5] = { { "Short", "120", "1", "Berlin", "1990-05-01" },
                               { "Middle", "350", "2", "Wien", "1995-03-01" },
                               { "Long", "800", "3", "Wien", "2004-11-20" } };
    for (int i = 0; i < 3; ++i) {
        // The ids are 10 for "Short", 11 for "Middle" and 12 for "Long"; a later test reads the
        // row of book 12 directly.
        const int id = 10 + i;
        // The type id is taken from the row the schema brought, so no number is fixed here. If
        // that row were absent, the SELECT would be empty and no book would be inserted, without
        // an error from this statement.
        QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_materials (id, materialtypesId, title) SELECT "
                                                "%1, id, '%2' FROM sorvanite_materialtypes WHERE name='book'")
                                     .arg(id).arg(QLatin1String(books[i][0]))));
        QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId) "
                                                "VALUES (%1, 7)").arg(id)));
        QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO books_books (materialsId, pages, edition, "
                                                "publicationPlace, publicationDate) VALUES (%1, %2, %3, '%4', '%5')")
                                     .arg(id).arg(QLatin1String(books[i][1]), QLatin1String(books[i][2]),
                                                  QLatin1String(books[i][3]), QLatin1String(books[i][4]))));
    }
}

void TestBookSearch::cleanupTestCase()
{
    fixture.tearDown();
}

void TestBookSearch::untouchedFormGivesNoCondition()
{
    Form form(fixture.plugin);
    QVERIFY(form.complete());
    QCOMPARE(form.page->objectName(), QStringLiteral("BookSearchWidget"));
    QCOMPARE(form.page->windowTitle(), QStringLiteral("Searchdetails"));
    QCOMPARE(items(form.editionMode), (QStringList{ "Less or equal", "More or equal", "Equal" }));
    QCOMPARE(items(form.pagesMode), (QStringList{ "Less or equal", "More or equal", "Equal" }));
    QCOMPARE(items(form.dateMode), (QStringList{ "Earlier or equal", "Later or equal", "Equal" }));
    QCOMPARE(form.edition->maximum(), 99);
    // Books with hundreds of pages must be searchable by their size.
    QCOMPARE(form.pages->maximum(), 10000);
    // The editor has to show some date, so the starting date alone must not count as a condition.
    QCOMPARE(form.date->date(), QDate(2000, 1, 1));
    // The mode boxes have a choice from the start, yet a mode without a value beside it adds
    // nothing.
    QVERIFY(form.page->constraints().isEmpty());
}

// The mode columns are indexes into the combo boxes: 0 is "Less or equal", 1 "More or equal", 2
// "Equal". An edition or page count of 0 and an empty place stand for a field left alone and give
// no condition.
void TestBookSearch::conditions_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("editionMode");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("pagesMode");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("edition at most") << 2 << 0 << 0 << 0 << "" << QStringList{ "edition<=? [2]" };
    QTest::newRow("edition at least") << 2 << 1 << 0 << 0 << "" << QStringList{ "edition>=? [2]" };
    QTest::newRow("edition equal") << 2 << 2 << 0 << 0 << "" << QStringList{ "edition=? [2]" };
    QTest::newRow("pages at least") << 0 << 0 << 350 << 1 << "" << QStringList{ "pages>=? [350]" };
    // The leading blank has to survive: the place is bound as typed, not trimmed.
    QTest::newRow("place as typed") << 0 << 0 << 0 << 0 << " Köln" << QStringList{ "publicationPlace=? [ Köln]" };
    // Fixes the order edition, pages, place. 9999 lies below the maximum of 10000; a spin box with
    // a smaller range would cut the value down and the condition would show another number.
    QTest::newRow("all in order") << 3 << 2 << 9999 << 0 << "Wien"
                                  << QStringList{ "edition=? [3]", "pages<=? [9999]", "publicationPlace=? [Wien]" };
}

void TestBookSearch::conditions()
{
    QFETCH(int, edition);
    QFETCH(int, editionMode);
    QFETCH(int, pages);
    QFETCH(int, pagesMode);
    QFETCH(QString, place);
    QFETCH(QStringList, expected);

    Form form(fixture.plugin);
    QVERIFY(form.complete());
    form.edition->setValue(edition);
    form.editionMode->setCurrentIndex(editionMode);
    form.pages->setValue(pages);
    form.pagesMode->setCurrentIndex(pagesMode);
    form.place->setText(place);
    QCOMPARE(described(form.page->constraints()), expected);
}

void TestBookSearch::dateCountsOnceTouched()
{
    Form form(fixture.plugin);
    QVERIFY(form.complete());
    // The mode is left at its first entry, hence "pages<=?". It also shows that the date condition
    // follows the one for pages.
    form.pages->setValue(100);
    form.date->setDate(QDate(1995, 3, 1));
    QCOMPARE(described(form.page->constraints()),
             (QStringList{ "pages<=? [100]", "publicationDate<=? [1995-03-01]" }));
    // Back on the starting date the condition stays.
    form.date->setDate(QDate(2000, 1, 1));
    // Index 1 is "Later or equal", which turns the operator from <= to >=. The date equals the
    // starting one again, so the page must go by the change and not by comparing values.
    form.dateMode->setCurrentIndex(1);
    QCOMPARE(described(form.page->constraints()),
             (QStringList{ "pages<=? [100]", "publicationDate>=? [2000-01-01]" }));
}

void TestBookSearch::returnInPlaceStartsSearch()
{
    Form form(fixture.plugin);
    QVERIFY(form.complete());
    // The signal is given by its text, so it is looked up at run time and a change of its
    // signature is not caught when compiling.
    QSignalSpy started(form.page.get(), SIGNAL(startSearch()));
    QTest::keyClick(form.pages, Qt::Key_Return);
    QTest::keyClick(form.edition, Qt::Key_Return);
    // Return in the number fields must not start a search; only the place field does, and once per
    // key press.
    QCOMPARE(started.count(), 0);
    QTest::keyClick(form.place, Qt::Key_Return);
    QCOMPARE(started.count(), 1);
}

void TestBookSearch::searchThroughBookView_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("untouched") << 0 << "" << QStringList{ "Long", "Middle", "Short" };
    QTest::newRow("pages at least 350") << 350 << "" << QStringList{ "Long", "Middle" };
    // The only book from Berlin has 120 pages, so no row meets both conditions. Joining them with
    // OR would find all three.
    QTest::newRow("pages and place") << 350 << "Berlin" << QStringList();
}

void TestBookSearch::searchThroughBookView()
{
    QFETCH(int, pages);
    QFETCH(QString, place);
    QFETCH(QStringList, titles);

    Form form(fixture.plugin);
    QVERIFY(form.complete());
    form.pages->setValue(pages);
    // Set in the untouched row too: with 0 pages the mode alone adds no condition, and all three
    // books are found.
    form.pagesMode->setCurrentIndex(1);
    form.place->setText(place);

    VQueryThread* thread = BookTest::startedThread();
    {
        // The block makes sure that the model is gone before stopThread() below ends the thread it
        // was given.
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("book"), thread));
        // The list of conditions is empty, so the restrictions on pages and place can only come
        // from the form's page.
        model->load(QList<SqlConstraint>(), QList<SearchPlugin*>(), -1, form.page.get());
        // The queries run in the other thread, so the rows are looked at only after the flush has
        // succeeded.
        QVERIFY(BookTest::flush(thread));
        QStringList found;
        for (int row = 0; row < model->rowCount(QModelIndex()); ++row) {
            Medium* medium = model->mediumFromIndex(model->index(row, 0));
            found << medium->title();
            QCOMPARE(medium->metaObject()->className(), "Book");
            // The rows of the book view carry the book columns.
            QVERIFY(medium->value(QStringLiteral("pages"), 0).toUInt() >= uint(pages));
        }
        // The order of the rows is not under test here; the expected titles are written in
        // alphabetical order to match.
        found.sort();
        QCOMPARE(found, titles);
    }
    BookTest::stopThread(thread);
}

// Without the form the rows come from the view of all media and lack the
// book columns: each book still gets its own, read with the others', and a
// book changed before they came keeps the change.
void TestBookSearch::searchWithoutFormReadsBookColumns()
{
    VQueryThread* thread = BookTest::startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("book"), thread));
        // Has to be set up before load(). The function runs when the model has three rows but the
        // books' own columns are still to come, and changes the first book at that moment.
        const auto changed = SorvTest::atRows(model.get(), 3, [&] {
            model->mediumFromIndex(model->index(0, 0))->setProperty("pages", 999u);
        });
        model->load(QList<SqlConstraint>(), QList<SearchPlugin*>(), -1, nullptr);
        QVERIFY(BookTest::flush(thread));
        // Shows that the function really ran; otherwise the change would never have been made.
        QVERIFY(*changed);
        QStringList found;
        for (int row = 0; row < model->rowCount(QModelIndex()); ++row) {
            Medium* book = model->mediumFromIndex(model->index(row, 0));
            found << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(book->title(), book->property("pages").toString(), book->property("edition").toString(),
                              book->property("publicationPlace").toString(),
                              book->property("publicationDate").toDate().toString(Qt::ISODate));
        }
        // Not sorted, so the order of the model counts: by title, although "Long" was inserted
        // last. Only its page count is the changed 999; edition, place and date, which nobody
        // touched, are filled from the database.
        QCOMPARE(found, QStringList({ "Long 999 3 Wien 2004-11-20", "Middle 350 2 Wien 1995-03-01",
                                      "Short 120 1 Berlin 1990-05-01" }));
    }
    BookTest::stopThread(thread);
}

// A book whose own columns are still coming and cannot be read at once is
// not stored: it would write them empty. It gets them when they come.
void TestBookSearch::bookWhoseColumnsCannotBeReadIsNotStored()
{
    VQueryThread* thread = BookTest::startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("book"), thread));
        const auto tried = SorvTest::atRows(model.get(), 3, [&] {
            Medium* book = model->mediumFromIndex(model->index(0, 0));
            QSignalSpy errors(book, &VObject::error);
            // With the table away, the book cannot fetch its missing columns when store() needs
            // them.
            QVERIFY(fixture.db->exec(QStringLiteral("RENAME TABLE books_books TO books_away")));
            book->setTitle(QStringLiteral("Longer"));
            // The result is kept and checked later: a failing QVERIFY leaves the function at once,
            // and the table has to get its name back first, for the columns still to come and for
            // the tests that follow.
            const bool stored = book->store(false, true);
            QVERIFY(fixture.db->exec(QStringLiteral("RENAME TABLE books_away TO books_books")));
            QVERIFY(!stored);
            QCOMPARE(errors.count(), 1);
            // One error is expected, and it has to name the table that could not be read.
            QVERIFY(errors.first().first().toString().contains(QStringLiteral("books_books")));
        });
        model->load(QList<SqlConstraint>(), QList<SearchPlugin*>(), -1, nullptr);
        QVERIFY(BookTest::flush(thread));
        QVERIFY(*tried);
        // The refused store must not keep the columns from arriving: "Long" has its 800 pages in
        // the end.
        QCOMPARE(model->mediumFromIndex(model->index(0, 0))->property("pages").toUInt(), 800u);
    }
    BookTest::stopThread(thread);
    // Asks the database itself, as the model could show the right values while wrong ones were
    // stored. Neither the new title nor an emptied page count may have been written.
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materials WHERE title='Longer'")).toInt(),
             0);
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT pages FROM books_books WHERE materialsId=12")).toInt(), 800);
}

// Several hundred books found by a search, each with its persons, its
// numbers and its own columns, which come after the rows: what a view painted
// at the model's notices is what the model holds once all has come.
void TestBookSearch::searchRowsShowTheirLists()
{
    SorvTest::ListedMedia listed;
    listed.type = QStringLiteral("book");
    // The user created in initTestCase.
    listed.owner = 7;
    QString error;
    QVERIFY2(listed.write(*fixture.db, error), qPrintable(error));
    // Each book gets its distance from the first id as its page count, so the values differ from
    // row to row: the book with the id firstId + 2 has 2 pages. A column put into the wrong row
    // would therefore be noticed.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO books_books (materialsId, pages, edition) SELECT id, id - %1, 2 "
                                            "FROM sorvanite_materials WHERE id > %1").arg(listed.firstId)));
    VQueryThread* thread = BookTest::startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("book"), thread));
        // Created before the search starts, so that it hears the model's notices from the first
        // row on.
        SorvTest::PaintedCells painted(model.get());
        SorvTest::searchListed(model.get(), thread, listed, painted);
        // A failed check inside the helper only leaves the helper, so the test has to ask for it
        // and stop here.
        if (QTest::currentTestFailed())
            return;
        // Row 1 is the second row and shows the book with number 2: the persons made for 2 and,
        // from the insert above, 2 pages.
        QCOMPARE(painted.painted(1, QStringLiteral("Persons")), SorvTest::ListedMedia::persons(2));
        QCOMPARE(painted.painted(1, QStringLiteral("Pages")), QStringLiteral("2"));
    }
    BookTest::stopThread(thread);
}

QTEST_MAIN(TestBookSearch)
#include "tst_booksearch.moc"
