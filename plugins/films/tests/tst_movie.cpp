// A movie stored into and loaded back from the movie table, its device by
// id and by name, its attributes and table export, and the movie model.

#include "moviefixture.h"

#include <querythreads.h>

#include <dialoganswerer.h>

#include "model/mediamodel.h"
#include <vquerythread.h>
#include <vtransactionscope.h>
#include <hangbound.h>

#include <QComboBox>
#include <QDialog>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace {

// Selects from the cell's first cursor position to its last, so the result is the text of the
// whole cell and nothing of its neighbours. An empty cell gives an empty string.
QString cell(QTextTable* table, int row, int column)
{
    QTextTableCell c = table->cellAt(row, column);
    QTextCursor cursor = c.firstCursorPosition();
    cursor.setPosition(c.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

using SorvTest::startedThread;
using SorvTest::stopThread;

}

// The fixture is built once in initTestCase and its tables are emptied again before each test,
// which is why the tests may compare whole-table counts such as 1 or 0 without filtering for their
// own rows.
class TestMovie : public QObject
{
    Q_OBJECT

private:
    MovieTest::Fixture fixture;
    int count(const QString& sql) const { return fixture.count(sql); }
    int rowsOf(const QString& table) const { return count(QStringLiteral("SELECT COUNT(*) FROM ") + table); }

private slots:
    void initTestCase() { fixture.setUp(QStringLiteral("movie")); }
    void init() { fixture.reset(); }
    // A failed check returns from its test at once, so failedCommitLeavesNoRow may end before it
    // switches the commit failure off. Clearing it here keeps the failure out of the next test.
    void cleanup() { VTransactionScope::failCommitsForTesting(false); }
    void cleanupTestCase() { fixture.tearDown(); }

    void storesOneRowAndLoadsBack_data();
    void storesOneRowAndLoadsBack();
    void withoutDateStoresNull();
    void failingMovieRowRollsBack();
    void failedCommitLeavesNoRow();
    void cancelledDevicePromptWritesNothing();
    void devicePromptStoresOnce();
    void deviceLookup_data();
    void deviceLookup();
    void deviceLookupOnThread();
    void attributes();
    void copyKeepsOwnFields();
    void tableExport();
    void modelLoadsMovies();
};

void TestMovie::storesOneRowAndLoadsBack_data()
{
    QTest::addColumn<QString>("view");
    QTest::newRow("movie view") << "movies_viewmovies";
    // The core view has no movie columns: the movie fetches its own row.
    QTest::newRow("core view") << "viewmaterials";
}

void TestMovie::storesOneRowAndLoadsBack()
{
    QFETCH(QString, view);
    // The device is given by name, while the table keeps an id. The 2 compared further down shows
    // that "File" was resolved against the catalogue.
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Metropolis"), QStringLiteral("File")));
    QVERIFY(movie);
    // The first date goes in through the Qt property and the second through the "pubDate" key, so
    // both ways of setting it are covered.
    movie->setProperty("publicationDate", QDate(1927, 1, 10));
    QVERIFY(movie->store(true, true));
    QVERIFY(movie->id() != 0);
    // A second store updates the same row.
    movie->setValue(QStringLiteral("pubDate"), QDate(1927, 3, 6));
    QVERIFY(movie->store(true, true));
    // An insert on the second store would leave two rows in one of these tables.
    QCOMPARE(rowsOf(QStringLiteral("movies_movies")), 1);
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_materials")), 1);
    // One string compares three columns at once: the movie's id as the shared key, the date of the
    // second store and the device id. CONCAT yields NULL as soon as one part is NULL, so an unset
    // column fails the comparison as well.
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT CONCAT(materialsId, '|', publicationDate, '|', devicesId) "
                                               "FROM movies_movies")).toString(),
             QStringLiteral("%1|1927-03-06|2").arg(movie->id()));

    QSqlQuery query(fixture.db->admin());
    QVERIFY(query.exec(QStringLiteral("SELECT * FROM %1 WHERE id=%2").arg(view).arg(movie->id())));
    QVERIFY(query.first());
    std::unique_ptr<Medium> loaded(fixture.plugin->newMedium(QStringLiteral("movie"), nullptr));
    // The record comes from whichever view the data row names. Both have to lead to the same
    // movie, although only one of them carries the date and device.
    QVERIFY(loaded->select(query.record()));
    QCOMPARE(loaded->id(), movie->id());
    QCOMPARE(loaded->title(), QStringLiteral("Metropolis"));
    QCOMPARE(loaded->property("publicationDate").toDate(), QDate(1927, 3, 6));
    // Role 0 is Qt::DisplayRole, under which a device answers with its name and not with its id.
    QCOMPARE(loaded->value(QStringLiteral("device"), 0).toString(), QStringLiteral("File"));
    QCOMPARE(loaded->manufacturerName(), QStringLiteral("Acme"));
}

void TestMovie::withoutDateStoresNull()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Undated"), 1));
    QVERIFY(movie->store(true, true));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM movies_movies WHERE publicationDate IS NULL")), 1);

    // A new object is loaded by id, so the values below come from the database and not from the
    // movie that was stored.
    std::unique_ptr<Medium> loaded(fixture.plugin->newMedium(QStringLiteral("movie"), nullptr));
    QVERIFY(loaded->load(movie->id(), MovieTest::Me));
    QVERIFY(loaded->property("publicationDate").toDate().isNull());
    QCOMPARE(loaded->value(QStringLiteral("device"), 0).toString(), QStringLiteral("DVD"));
}

void TestMovie::failingMovieRowRollsBack()
{
    // The trigger refuses inserts into movies_movies for as long as it exists, while the core
    // tables still accept theirs. It survives the TRUNCATE statements of reset, so it has to be
    // dropped again within this test.
    QVERIFY(fixture.db->exec(QStringLiteral(
        "CREATE TRIGGER refuse_movie BEFORE INSERT ON movies_movies FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'")));
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Refused"), 2));
    QVERIFY(!movie->store(true, true));
    // The movie must not keep the id of a row that was rolled back. The same object is stored
    // again below and has to end up with a real row of its own.
    QCOMPARE(movie->id(), 0u);
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_materials")), 0);
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_userownmaterials")), 0);

    QVERIFY(fixture.db->exec(QStringLiteral("DROP TRIGGER refuse_movie")));
    // This is a retry on the same object after the cause is gone. One row in each table shows that
    // the failed attempt left nothing behind that would now be doubled.
    QVERIFY(movie->store(true, true));
    QVERIFY(movie->id() != 0);
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_materials")), 1);
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_userownmaterials")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM movies_movies WHERE materialsId=%1").arg(movie->id())), 1);
}

void TestMovie::failedCommitLeavesNoRow()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Uncommitted"), 2));
    QSignalSpy errors(movie.get(), SIGNAL(error(QString)));
    // The switch is static and not bound to this movie. It is turned off right after the store,
    // since the second store below needs a commit that works.
    VTransactionScope::failCommitsForTesting(true);
    QVERIFY(!movie->store(true, true));
    VTransactionScope::failCommitsForTesting(false);
    // One failure is to give one message, so a second signal for the same failed commit would
    // break the count.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Could not store medium! Commit has failed!"));
    QCOMPARE(movie->id(), 0u);
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_materials")), 0);
    QCOMPARE(rowsOf(QStringLiteral("movies_movies")), 0);

    QVERIFY(movie->store(true, true));
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_materials")), 1);
    QCOMPARE(rowsOf(QStringLiteral("movies_movies")), 1);
}

void TestMovie::cancelledDevicePromptWritesNothing()
{
    // In the false pass store is asked to work without a transaction, so the empty tables there
    // cannot be put down to its rollback. Cancelling has to leave nothing behind in either case.
    for (bool useTransaction : { false, true }) {
        std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Nowhere")));
        // A new answerer for each pass starts with nothing answered, so the size of 1 below counts
        // the prompts of this pass alone.
        SorvTest::DialogAnswerer answerer;
        answerer.reject();
        QVERIFY(!movie->store(true, useTransaction));
        QCOMPARE(answerer.answered().size(), 1);
        QCOMPARE(answerer.answered().first().className, QStringLiteral("MovieEdit"));
        QCOMPARE(movie->id(), 0u);
        QCOMPARE(rowsOf(QStringLiteral("sorvanite_materials")), 0);
        QCOMPARE(rowsOf(QStringLiteral("sorvanite_userownmaterials")), 0);
        QCOMPARE(rowsOf(QStringLiteral("movies_movies")), 0);
    }
}

void TestMovie::devicePromptStoresOnce()
{
    // The prompt is the movie editor in add mode: choosing a device there and
    // saving stores the movie, and the store that asked goes on to update it.
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Chosen")));
    SorvTest::DialogAnswerer answerer;
    // The function runs while store is still waiting for the dialog, so whatever it does here
    // happens in the middle of the outer store call.
    answerer.answerWith([](QWidget* dialog) {
        QComboBox* devices = nullptr;
        // The object name alone does not settle which combo box is meant, so the class of its
        // parent decides. It is compared as text, which spares the test the header of that widget.
        for (QComboBox* combo : dialog->findChildren<QComboBox*>(QStringLiteral("deviceEdit"))) {
            if (qstrcmp(combo->parentWidget()->metaObject()->className(), "MovieDeviceEditWidget") == 0)
                devices = combo;
        }
        // Without the device field nothing could be chosen. Rejecting closes the dialog, so store
        // returns and the test fails on its result instead of waiting for an answer.
        if (!devices) {
            static_cast<QDialog*>(dialog)->reject();
            return;
        }
        devices->setCurrentIndex(devices->findText(QStringLiteral("File")));
        // The slot is called by name through the meta-object, because the dialog is known here
        // only as a QWidget.
        QMetaObject::invokeMethod(dialog, "save");
    });
    QVERIFY(movie->store(true, true));
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(movie->value(QStringLiteral("device"), 0).toString(), QStringLiteral("File"));
    // Two stores took part, the editor's and the one that asked. A count of 1 in both tables shows
    // that the outer one did not insert the movie again.
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_materials")), 1);
    QCOMPARE(rowsOf(QStringLiteral("sorvanite_userownmaterials")), 1);
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT CONCAT(materialsId, '|', devicesId) FROM movies_movies")).toString(),
             QStringLiteral("%1|2").arg(movie->id()));
}

// In storedId, 0 stands for a device that was not found by name. An id is kept even when the
// catalogue lacks it, which is why the unknown id expects 9 together with an empty name.
void TestMovie::deviceLookup_data()
{
    QTest::addColumn<QVariant>("device");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("storedId");
    QTest::newRow("by id") << QVariant(2) << "File" << 2;
    // Text that reads as a number is taken as an id: "1" gives "DVD" and is not searched for as a
    // name.
    QTest::newRow("by number text") << QVariant("1") << "DVD" << 1;
    QTest::newRow("by name") << QVariant("File") << "File" << 2;
    // Kept trimmed, looked up as given: the leading space finds no row.
    QTest::newRow("name with spaces") << QVariant(" File") << "File" << 0;
    QTest::newRow("unknown id") << QVariant(9) << "" << 9;
    QTest::newRow("unknown name") << QVariant("Tape") << "Tape" << 0;
}

void TestMovie::deviceLookup()
{
    QFETCH(QVariant, device);
    QFETCH(QString, name);
    QFETCH(int, storedId);
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Lookup")));
    QSignalSpy changed(movie.get(), SIGNAL(changed(Medium*)));
    QVERIFY(movie->setValue(QStringLiteral("device"), device));
    // The number of signals is left open; what counts is that setting a device announces a change
    // at all.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(movie->value(QStringLiteral("device"), 0).toString(), name);
    // Only ids 1 and 2 are in the catalogue. Rows expecting 0 or 9 end here, because the rest of
    // the test stores the movie and needs a device that exists.
    if (storedId == 0 || storedId > 2)
        return;
    QVERIFY(movie->store(true, true));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT devicesId FROM movies_movies")).toInt(), storedId);
}

void TestMovie::deviceLookupOnThread()
{
    // With a query thread the name is not there when setValue returns, so the test waits for it.
    // The inner block destroys the movie before stopThread ends the thread it was given.
    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<Medium> movie(fixture.plugin->newMedium(QStringLiteral("movie"), thread));
        movie->setValue(QStringLiteral("device"), 1);
        QVERIFY(QTest::qWaitFor([&] { return movie->value(QStringLiteral("device"), 0).toString() == "DVD"; }, SorvTest::hangBound(10000)));
    }
    stopThread(thread);
}

void TestMovie::attributes()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Columns"), 1));
    movie->setProperty("publicationDate", QDate(2001, 4, 1));
    QCOMPARE(movie->attrs(QStringLiteral("manufacturer"), -1).trans, QStringLiteral("Studio"));
    QCOMPARE(movie->attrs(QStringLiteral("pubDate"), -1).col, 5);
    QCOMPARE(movie->attrs(QStringLiteral("pubDate"), -1).trans, QStringLiteral("Pub. Date"));
    QCOMPARE(movie->attrs(QStringLiteral("device"), -1).trans, QStringLiteral("Device"));
    // This is the column on which the model puts its user delegate; modelLoadsMovies checks the
    // same number 11 in a view.
    QCOMPARE(movie->attrs(QStringLiteral("owner"), -1).col, 11);
    QCOMPARE(movie->attrs(QStringLiteral("title"), -1).trans, QStringLiteral("Title"));
    QCOMPARE(movie->value(QStringLiteral("pubDate"), 0).toDate(), QDate(2001, 4, 1));
    // Other roles are the generic ones.
    QVERIFY(!movie->value(QStringLiteral("pubDate"), Qt::DecorationRole).isValid());

    // In a model of mixed types the columns are the generic ones, but the
    // movie still answers for its own keys.
    movie->setCompatibilityMode(true);
    QCOMPARE(movie->supportedAttributes(), Medium().supportedAttributes());
    // The role that gave an invalid value a few lines up now yields the date. In this mode the
    // movie's own keys answer for this role too, where the generic attributes have nothing to say
    // about them.
    QCOMPARE(movie->value(QStringLiteral("pubDate"), Qt::DecorationRole).toDate(), QDate(2001, 4, 1));
    QCOMPARE(movie->value(QStringLiteral("device"), Qt::DecorationRole).toString(), QStringLiteral("DVD"));
    // Setting is refused for the movie's own key in this mode: the call returns false and the date
    // from 2001 stays.
    QVERIFY(!movie->setValue(QStringLiteral("pubDate"), QDate(2002, 1, 1)));
    QCOMPARE(movie->value(QStringLiteral("pubDate"), 0).toDate(), QDate(2001, 4, 1));
}

void TestMovie::copyKeepsOwnFields()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Copied"), 2));
    movie->setProperty("publicationDate", QDate(1999, 12, 31));
    std::unique_ptr<Medium> copy(movie->copyMedium());
    QVERIFY(copy);
    // The copy is handed out as a plain Medium pointer, so the class name is what proves that a
    // real movie was made and its own fields had a place to go.
    QCOMPARE(copy->metaObject()->className(), "Movie");
    QCOMPARE(copy->property("publicationDate").toDate(), QDate(1999, 12, 31));
    QCOMPARE(copy->value(QStringLiteral("device"), 0).toString(), QStringLiteral("File"));
    // The copied id is stored without a look-up.
    QVERIFY(copy->store(true, true));
    QCOMPARE(fixture.db->scalar(QStringLiteral("SELECT devicesId FROM movies_movies")).toInt(), 2);
}

void TestMovie::tableExport()
{
    std::unique_ptr<Medium> movie(fixture.newMovie(QStringLiteral("Exported"), 1));
    movie->setWish(true);
    QTextDocument document;
    QTextCursor cursor(&document);
    // The table starts as a single cell. The export widens it to six columns, and after the calls
    // with true and false it holds the captions in row 0 and the movie in row 1.
    QTextTable* table = cursor.insertTable(1, 1);
    QVERIFY(movie->exportTextTable(table, Medium::Table, true));
    QVERIFY(movie->exportTextTable(table, Medium::Table, false));
    // A format other than Table and a missing table are both refused. The two rows counted next
    // show that the refused calls added nothing.
    QVERIFY(!movie->exportTextTable(table, Medium::Bibtex, false));
    QVERIFY(!movie->exportTextTable(nullptr, Medium::Table, false));
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 6);
    const QStringList header{ "Title", "Persons", "Studio", "MIN", "Device", "Wish" };
    const QStringList row{ "Exported", "", "Acme", "", "DVD", "Yes" };
    for (int column = 0; column < 6; ++column) {
        QCOMPARE(cell(table, 0, column), header.at(column));
        QCOMPARE(cell(table, 1, column), row.at(column));
    }
}

void TestMovie::modelLoadsMovies()
{
    {
        // The block destroys both movies once they are stored, so the model can only get them from
        // the database.
        std::unique_ptr<Medium> first(fixture.newMovie(QStringLiteral("First"), 1));
        first->setProperty("publicationDate", QDate(1990, 1, 1));
        QVERIFY(first->store(true, true));
        std::unique_ptr<Medium> second(fixture.newMovie(QStringLiteral("Second"), 2));
        QVERIFY(second->store(true, true));
    }
    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("movie"), thread));
        QVERIFY(model->load({}, {}, -1, nullptr));
        // The load runs on the query thread and returns before the rows are in, so the row count
        // is awaited before an index is used.
        QVERIFY(QTest::qWaitFor([&] { return model->rowCount(QModelIndex()) == 2; }, SorvTest::hangBound(10000)));
        QStringList devices;
        for (int row = 0; row < 2; ++row) {
            Medium* medium = model->mediumFromIndex(model->index(row, 0));
            QCOMPARE(medium->metaObject()->className(), "Movie");
            // A row may appear before its device name has been looked up, so the name is awaited
            // separately for each movie.
            QVERIFY(QTest::qWaitFor([&] { return !medium->value(QStringLiteral("device"), 0).toString().isEmpty(); }, SorvTest::hangBound(10000)));
            devices << medium->title() + QLatin1Char('=') + medium->value(QStringLiteral("device"), 0).toString();
        }
        // The order of the rows is not part of this test, so the texts are sorted before they are
        // compared.
        devices.sort();
        QCOMPARE(devices, (QStringList{ "First=DVD", "Second=File" }));

        QTableView view;
        model->addItemDelegates(&view);
        QCOMPARE(view.itemDelegateForColumn(11)->metaObject()->className(), "DelegateUser");
        for (int column = 0; column < 11; ++column)
            QVERIFY(!view.itemDelegateForColumn(column));
        // A missing view is accepted and ignored; the call has no result to compare and only has
        // to return.
        model->addItemDelegates(nullptr);
    }
    // The model and the view are gone by now, so nothing uses the thread any more when it is
    // stopped.
    stopThread(thread);
}

QTEST_MAIN(TestMovie)
#include "tst_movie.moc"
