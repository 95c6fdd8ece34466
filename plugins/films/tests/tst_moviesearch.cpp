// The movie page of the search dock: its conditions, its device list, and a
// movie search through the movie view with the page's conditions.

#include "moviefixture.h"

#include <listedmedia.h>
#include <listedsearch.h>
#include <paintedcells.h>
#include <querythreads.h>

#include "model/mediamodel.h"
#include "model/searchdetailswidget.h"
#include "model/sqlconstraint.h"
#include <vquerythread.h>
#include <hangbound.h>

#include <QComboBox>
#include <QDateEdit>

namespace {

using SorvTest::startedThread;
using SorvTest::stopThread;

}

// Drives the search page as a user would, through its named child widgets, and reads the result
// from constraints() or from a model that was given the form.
class TestMovieSearch : public QObject
{
    Q_OBJECT

private:
    MovieTest::Fixture fixture;
    // Gives the caller a new form, its device box already filled from the database. Changes to
    // movies_devices therefore have to be made before this call.
    std::unique_ptr<SearchDetailsWidget> newForm() const
    {
        return std::unique_ptr<SearchDetailsWidget>(fixture.plugin->searchWidget(QStringLiteral("movie")));
    }

private slots:
    void initTestCase() { fixture.setUp(QStringLiteral("moviesearch")); }
    // Runs before every test and every data row, so the device added in deviceList and the devices
    // deleted in emptyDeviceCatalogue do not reach the tests that follow.
    void init() { fixture.reset(); }
    void cleanupTestCase() { fixture.tearDown(); }

    void untouchedDateAddsNothing_data();
    void untouchedDateAddsNothing();
    void dateCondition_data();
    void dateCondition();
    void deviceList();
    void emptyDeviceCatalogue();
    void searchThroughMovieView_data();
    void searchThroughMovieView();
    void searchRowsShowTheirLists();
};

void TestMovieSearch::untouchedDateAddsNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("earlier") << 0;
    QTest::newRow("later") << 1;
    QTest::newRow("equal") << 2;
}

// A date field shows some date even when nobody has set one. Choosing a mode alone must therefore
// not add a condition, or an untouched page would narrow the search.
void TestMovieSearch::untouchedDateAddsNothing()
{
    QFETCH(int, mode);
    auto form = newForm();
    form->findChild<QComboBox*>(QStringLiteral("pubDateModeEdit"))->setCurrentIndex(mode);
    QVERIFY(form->constraints().isEmpty());
    QCOMPARE(form->searchTable(), QStringLiteral("movies_viewmovies"));
}

void TestMovieSearch::dateCondition_data()
{
    // The number is the index in the mode box, so the order of its entries decides which operator
    // is used.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::newRow("earlier or equal") << 0 << "publicationDate<=?" << "Earlier or equal";
    QTest::newRow("later or equal") << 1 << "publicationDate>=?" << "Later or equal";
    QTest::newRow("equal") << 2 << "publicationDate=?" << "Equal";
}

void TestMovieSearch::dateCondition()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QString, label);
    auto form = newForm();
    auto* modes = form->findChild<QComboBox*>(QStringLiteral("pubDateModeEdit"));
    QCOMPARE(modes->count(), 3);
    modes->setCurrentIndex(mode);
    QCOMPARE(modes->currentText(), label);
    auto* date = form->findChild<QDateEdit*>(QStringLiteral("pubDateEdit"));
    QCOMPARE(date->displayFormat(), QStringLiteral("MM.yyyy"));
    // The field shows month and year, here 04.1968, but the bound value is a whole date. With mode
    // 0 the condition is publicationDate<=? bound to 1 April 1968.
    date->setDate(QDate(1968, 4, 1));
    const QList<SqlConstraint> constraints = form->constraints();
    QCOMPARE(constraints.size(), 1);
    QCOMPARE(constraints.first().constraint(), text);
    QCOMPARE(constraints.first().bindValues(), QList<QVariant>{ QDate(1968, 4, 1) });
}

void TestMovieSearch::deviceList()
{
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO movies_devices (name) VALUES ('Blu-ray')")));
    auto form = newForm();
    auto* devices = form->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    QVERIFY(devices->isEnabled());
    QStringList names;
    for (int i = 0; i < devices->count(); ++i)
        names << devices->itemText(i);
    // Blu-ray was inserted last and still comes first: the box is sorted by name, not by id.
    QCOMPARE(names, (QStringList{ "Blu-ray", "DVD", "File" }));
    // The chosen device does not narrow the search: the list has no "any".
    QVERIFY(form->constraints().isEmpty());
}

void TestMovieSearch::emptyDeviceCatalogue()
{
    QVERIFY(fixture.db->exec(QStringLiteral("DELETE FROM movies_devices")));
    auto form = newForm();
    auto* devices = form->findChild<QComboBox*>(QStringLiteral("deviceEdit"));
    // With no device to choose from, the box is empty and disabled.
    QVERIFY(!devices->isEnabled());
    QCOMPARE(devices->count(), 0);
}

void TestMovieSearch::searchThroughMovieView_data()
{
    QTest::addColumn<int>("mode");
    // Titles stand in alphabetical order because the test sorts what it finds. Same lies exactly
    // on the searched date and so belongs to all three results; Undated belongs to none, since a
    // comparison with NULL is not true in SQL.
    QTest::addColumn<QStringList>("found");
    QTest::newRow("earlier or equal") << 0 << QStringList{ "Old", "Same" };
    QTest::newRow("later or equal") << 1 << QStringList{ "New", "Same" };
    QTest::newRow("equal") << 2 << QStringList{ "Same" };
}

void TestMovieSearch::searchThroughMovieView()
{
    QFETCH(int, mode);
    QFETCH(QStringList, found);
    const QList<QPair<QString, QDate>> movies{ { QStringLiteral("Old"), QDate(1950, 1, 1) },
                                               { QStringLiteral("Same"), QDate(1970, 6, 1) },
                                               { QStringLiteral("New"), QDate(1990, 1, 1) },
                                               { QStringLiteral("Undated"), QDate() } };
    for (const auto& entry : movies) {
        std::unique_ptr<Medium> movie(fixture.newMovie(entry.first, 1));
        // The date is set by its property name, as the test holds the movie as a plain Medium.
        movie->setProperty("publicationDate", entry.second);
        QVERIFY(movie->store(true, true));
    }

    auto form = newForm();
    form->findChild<QComboBox*>(QStringLiteral("pubDateModeEdit"))->setCurrentIndex(mode);
    form->findChild<QDateEdit*>(QStringLiteral("pubDateEdit"))->setDate(QDate(1970, 6, 1));
    // The inner block ends the model's life before the thread is stopped, so the model does not
    // outlast the thread it uses.
    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("movie"), thread));
        // The date column exists only in the movie view: rows show that the
        // model searched it.
        QVERIFY(model->load({}, {}, -1, form.get()));
        // Reaching the expected count is not enough, as a surplus row could still follow. The
        // marker query below is sent after the search on the same thread, and the titles are read
        // once it has finished.
        QVERIFY(QTest::qWaitFor([&] { return model->rowCount(QModelIndex()) == found.size(); }, SorvTest::hangBound(10000)));
        // Nothing further arrives once the query is done.
        QObject marker;
        bool done = false;
        // The signal reports the queries of all receivers, so the lambda waits for its own marker.
        // As the context object, marker also ends the connection when it is destroyed.
        QObject::connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), &marker,
                         [&](QObject* receiver, const QVariant&, bool) { done = done || receiver == &marker; });
        thread->execQuery(&marker, QStringLiteral("flush"), QStringLiteral("SELECT 1"));
        QVERIFY(QTest::qWaitFor([&] { return done; }, SorvTest::hangBound(10000)));
        QStringList titles;
        for (int row = 0; row < model->rowCount(QModelIndex()); ++row)
            titles << model->mediumFromIndex(model->index(row, 0))->title();
        titles.sort();
        QCOMPARE(titles, found);
    }
    stopThread(thread);
}

// Several hundred movies found by a search, each with its persons, its
// numbers and its device, which come after the rows: what a view painted at
// the model's notices is what the model holds once all has come.
void TestMovieSearch::searchRowsShowTheirLists()
{
    SorvTest::ListedMedia listed;
    listed.type = QStringLiteral("movie");
    listed.owner = MovieTest::Me;
    QString error;
    QVERIFY2(listed.write(*fixture.db, error), qPrintable(error));
    // Gives each listed material its movie row and alternates the devices: an even id gets 1 + 0 =
    // 1, DVD, an odd id 1 + 1 = 2, File. Neighbouring rows thus differ, and a device painted in
    // the wrong row shows.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO movies_movies (materialsId, devicesId) SELECT id, 1 + id MOD 2 "
                                            "FROM sorvanite_materials WHERE id > %1").arg(listed.firstId)));
    VQueryThread* thread = startedThread();
    {
        std::unique_ptr<MediaModel> model(fixture.plugin->newModel(QStringLiteral("movie"), thread));
        // Attached before the search starts, so that it sees the model's notices from the first
        // row on.
        SorvTest::PaintedCells painted(model.get());
        SorvTest::searchListed(model.get(), thread, listed, painted);
        // A failed check inside the helper returns from the helper alone, so the test has to stop
        // here itself.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(painted.painted(1, QStringLiteral("Persons")), SorvTest::ListedMedia::persons(2));
        QCOMPARE(painted.painted(1, QStringLiteral("Device")), QStringLiteral("DVD"));
        QCOMPARE(painted.painted(2, QStringLiteral("Device")), QStringLiteral("File"));
    }
    stopThread(thread);
}

QTEST_MAIN(TestMovieSearch)
#include "tst_moviesearch.moc"
