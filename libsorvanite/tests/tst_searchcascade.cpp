/*
 * Runs book searches and mixed searches through MediaModel against a test database and checks
 * three results: the titles in the rows, the success of each SQL step, and which plug-ins were
 * asked. The catalogue and the two plug-ins are looked up once, while init() resets the catalogue
 * and empties the search log before each test. A test adds its materials, calls load(), lets the
 * queued work finish through settle() or flush(), and then reads the model. Tests that make a
 * thread themselves delete their models before stopThread().
 */
#include <mediamodelfixture.h>

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchdetailswidget.h"

#include <sessionstatus.h>
#include <vsqldatabase.h>
#include <hangbound.h>

#include <QElapsedTimer>
#include <QHeaderView>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>

using namespace MediaTest;

namespace {

// A search page of a media type over a view of its own.
class TestPage : public SearchDetailsWidget
{
public:
    QString table = QStringLiteral("testbookview");
    // Conditions the page adds to a search. A test changes the list before load(); an empty list
    // means the page adds nothing.
    QList<SqlConstraint> list;
    QString searchTable() override { return table; }
    QList<SqlConstraint> constraints() override { return list; }
};

// Reads the titles in row order, so comparing the result checks the sorting too. Each row must
// have a medium, as the pointer is used without a check.
QStringList titles(MediaModel* model)
{
    QStringList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list.append(model->mediumFromIndex(model->index(row, 0))->title());
    return list;
}

// Successes of the statements the model queued, in order.
struct StepSpy
{
    // One entry per finished step: true means the statement ran without error, not that it found
    // rows. The length is therefore the number of steps.
    QList<bool> results;
    QMetaObject::Connection connection;
    // Create the spy before load(), or steps that finish early are missed. The model pointer is
    // compared and never dereferenced, so the model may be deleted before the spy.
    StepSpy(VQueryThread* thread, QObject* model)
    {
        connection = QObject::connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished),
                                      [this, model](QObject* receiver, const QVariant& tag, bool ok) {
                                          // Several models can share the thread, and other
                                          // statements may end on it, so both receiver and tag
                                          // must match for an entry to count.
                                          if (receiver == model && tag.toString() == QLatin1String("addMedium"))
                                              results.append(ok);
                                      });
    }
    // The lambda holds this and was connected without a context object, so Qt would not drop it
    // when the spy goes. Without the disconnect, a later statement on the thread would write to a
    // dead list.
    ~StepSpy() { QObject::disconnect(connection); }
};

}

// Qt Test runs the private slots in the order declared, and calls init() again before each row of
// a data-driven test, so materials from one row do not show up in the next.
class TestSearchCascade : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests. Its db member also runs SQL directly where addMaterial() does not
    // reach: projects, gifts, views and the process list.
    Catalogue cat;
    // Set by initTestCase(). Each logs its name when asked and gives one hit, "Alpha hit" or "Beta
    // hit", which is how the tests tell their rows from those of the database.
    SearchPlugin* alpha = nullptr;
    SearchPlugin* beta = nullptr;

    // The caller owns the model. Without a thread the model makes its own, and deleting the model
    // ends that thread too. Returns null when the media plug-in is not there.
    MediaModel* bookModel(VQueryThread* thread = nullptr)
    {
        MediaPlugin* plugin = Catalogue::mediaPlugin();
        return plugin ? plugin->newModel(QStringLiteral("testbook"), thread) : nullptr;
    }
    // Runs a search to its end, plug-in answers included.
    bool settle(MediaModel* model) { return flush(model->queryThread(), 3); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void cascadeSteps_data();
    void cascadeSteps();
    void unownedMediaAreOtherUsersMedia();
    void currentUserOncePerSession();
    void pluginOrder_data();
    void pluginOrder();
    void onlyPlainSearchesAskPlugins_data();
    void onlyPlainSearchesAskPlugins();
    void literatureAndGiftViews();
    void searchPage();
    void rowsArriveInBatches();
    void rowWithoutMediumStillClosesTheLoad();
    void mixedRowsBecomePluginMedia();
    void replacedSearchOnSharedThread();
    void destroyedDuringLongStatement();
    void unloadedPluginIsSkipped();
    void unknownUserWarns();
};

void TestSearchCascade::initTestCase()
{
    // Both are argument types of layoutChanged(). QSignalSpy can record a signal's arguments only
    // if their types are known to the meta-type system.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    cat.setUp(QStringLiteral("searchcascade"));
    // A failed check inside a helper leaves just that helper, so the failure has to be asked for
    // here. Otherwise the look-ups below would go on with a catalogue that is not set up.
    if (QTest::currentTestFailed())
        return;
    alpha = Catalogue::searchPlugin(QStringLiteral("alpha"));
    beta = Catalogue::searchPlugin(QStringLiteral("beta"));
    QVERIFY(alpha && beta);
    QVERIFY(Catalogue::mediaPlugin());
}

void TestSearchCascade::cleanupTestCase()
{
    cat.tearDown();
}

void TestSearchCascade::init()
{
    cat.reset();
    // The log outlives a single test, and many tests compare the whole of it, often with an empty
    // list.
    Catalogue::clearSearchLog();
}

// Which step finds what: own media first, the others' when those are empty,
// the plug-ins when both are.
void TestSearchCascade::cascadeSteps_data()
{
    // mine and others say which of the two matching books exist, user is the value given to
    // load(), asked lists the plug-ins in call order and statements counts the SQL steps.
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("others");
    QTest::addColumn<int>("user");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("statements");

    const QStringList none;
    const QStringList both { QStringLiteral("Alpha"), QStringLiteral("Beta") };
    // The first step finds "Mine book", so the second is not run: one statement, although a
    // matching book of another user exists.
    QTest::newRow("own hit") << true << true << 0 << QStringList { "Mine book" } << none << 1;
    QTest::newRow("others when own empty") << false << true << 0 << QStringList { "Their book" } << none << 2;
    QTest::newRow("plug-ins when all empty") << false << false << 0 << QStringList { "Alpha hit", "Beta hit" } << both
                                             << 2;
    // With -2 a hit does not end the search. Both statements run and both plug-ins are asked, so
    // the result holds four rows.
    QTest::newRow("-2 runs every step") << true << true << -2
                                        << QStringList { "Mine book", "Their book", "Alpha hit", "Beta hit" } << both
                                        << 2;
    // The same data as the first row with user -5 must give the same result as user 0.
    QTest::newRow("below -2 is 0") << true << true << -5 << QStringList { "Mine book" } << none << 1;
    // Differs from the third row in the user alone: again two statements find nothing, but with -1
    // the log stays empty.
    QTest::newRow("-1 all users, no plug-ins") << false << false << -1 << QStringList() << none << 2;
    // A given user is searched for in a single statement. "Mine book" matches the title as well
    // and is left out because of its owner.
    QTest::newRow("given user") << true << true << int(Other) << QStringList { "Their book" } << none << 1;
}

void TestSearchCascade::cascadeSteps()
{
    QFETCH(bool, mine);
    QFETCH(bool, others);
    QFETCH(int, user);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, asked);
    QFETCH(int, statements);

    if (mine)
        QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Mine book"), Me));
    if (others)
        QVERIFY(cat.addMaterial(2, Book, QStringLiteral("Their book"), Other));
    // Two materials that must not turn up in any row: this one fails the title condition, the next
    // one meets it but is not a book.
    QVERIFY(cat.addMaterial(3, Book, QStringLiteral("Unrelated"), Me));
    QVERIFY(cat.addMaterial(4, Track, QStringLiteral("A track book"), Me)); // another type

    VQueryThread* thread = startedThread();
    std::unique_ptr<MediaModel> model(bookModel(thread));
    QVERIFY(model);
    StepSpy steps(thread, model.get());
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "%book%" }) }, { alpha, beta }, user, nullptr));
    QVERIFY(settle(model.get()));
    // Retried while the event loop runs, because hits of the plug-ins may be added after the
    // statements have ended. The plain comparisons below rely on this wait.
    QTRY_COMPARE(titles(model.get()), expected);
    QCOMPARE(Catalogue::searchLog(), asked);
    // Expects one true, and a second when statements is 2. A failed step, a missing one and a
    // surplus one all break the comparison.
    QCOMPARE(steps.results, QList<bool>() << true << (statements == 2 ? QList<bool> { true } : QList<bool>()));
    QVERIFY(!model->isLoading());
    if (!expected.isEmpty() && expected.first() == QLatin1String("Their book"))
        QCOMPARE(model->mediumFromIndex(model->index(0, 0))->user(), Other);
    // The model goes first, while the thread it was given is still running.
    model.reset();
    stopThread(thread);
}

// A medium nobody owns has no owner in the view: the other users' step finds
// it as the search of all users does.
void TestSearchCascade::unownedMediaAreOtherUsersMedia()
{
    // Neither book belongs to the current user, so the first step succeeds without rows and the
    // second has to find both, the one without an owner (0) included.
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Orphan"), 0));
    QVERIFY(cat.addMaterial(2, Book, QStringLiteral("Their Orphan"), Other));
    VQueryThread* thread = startedThread();
    std::unique_ptr<MediaModel> model(bookModel(thread));
    StepSpy steps(thread, model.get());
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "%Orphan%" }) }, {}, 0, nullptr));
    QVERIFY(settle(model.get()));
    QCOMPARE(steps.results, (QList<bool> { true, true }));
    QCOMPARE(titles(model.get()), (QStringList { "Orphan", "Their Orphan" }));
    QCOMPARE(model->mediumFromIndex(model->index(0, 0))->user(), 0u);
    model.reset();
    stopThread(thread);
}

// The window's connection looks the current user up for the first search of
// its session only; the searches after it still find that user's media first.
void TestSearchCascade::currentUserOncePerSession()
{
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Mine book"), Me));
    QVERIFY(cat.addMaterial(2, Book, QStringLiteral("Their book"), Other));
    VSqlDatabase db = VSqlDatabase::database();
    // Opened before the first reading of the counter, so that connecting is not counted as part of
    // a search.
    QVERIFY(db.isOpen() || db.open());
    VQueryThread* thread = startedThread();
    // The statements the window's connection ran during one search.
    auto search = [&](QStringList& found) {
        // Questions counts the statements a client sent in its session. If it reads 10 here and
        // the search sends nothing, the second reading is 11 because it counts itself, and 11 - 10
        // - 1 gives 0.
        const int before = SorvTest::sessionStatus(db, QStringLiteral("Questions"));
        std::unique_ptr<MediaModel> model(bookModel(thread));
        // QVERIFY returns without a value and cannot be used in a lambda that returns int, so a
        // failure is reported as -1. Both checks on the counts below reject it.
        if (!model || !model->load({ constraint(QStringLiteral("title LIKE ?"), { "%book%" }) }, {}, 0, nullptr)
            || !settle(model.get()))
            return -1;
        found = titles(model.get());
        // Less the reading of the counter itself.
        return SorvTest::sessionStatus(db, QStringLiteral("Questions")) - before - 1;
    };
    QStringList first;
    QStringList second;
    const int firstCount = search(first);
    const int secondCount = search(second);
    // The first search just has to succeed. Its count is left open, since an earlier test may
    // already have caused the look-up in this session.
    QVERIFY(firstCount >= 0);
    QCOMPARE(secondCount, 0);
    QCOMPARE(first, QStringList { "Mine book" });
    QCOMPARE(second, first);
    stopThread(thread);
}

void TestSearchCascade::pluginOrder_data()
{
    // A QVariant, so that a missing setting (invalid) can be told from a stored empty list. Both
    // mean the order passed to load(), whereas a list with names also leaves out the plug-ins it
    // does not name.
    QTest::addColumn<QVariant>("order");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("no list") << QVariant() << QStringList { "Alpha", "Beta" };
    QTest::newRow("empty list") << QVariant(QStringList()) << QStringList { "Alpha", "Beta" };
    QTest::newRow("one named") << QVariant(QStringList { "Beta" }) << QStringList { "Beta" };
    QTest::newRow("reversed") << QVariant(QStringList { "Beta", "Alpha" }) << QStringList { "Beta", "Alpha" };
    // A list that names none of the given plug-ins asks nobody, and the model stays empty.
    QTest::newRow("unknown name") << QVariant(QStringList { "Gamma" }) << QStringList();
}

void TestSearchCascade::pluginOrder()
{
    QFETCH(QVariant, order);
    QFETCH(QStringList, asked);
    if (order.isValid())
        QSettings().setValue(QStringLiteral("searchOrders/ordertestbookModel"), order);

    std::unique_ptr<MediaModel> model(bookModel());
    // The setting's key above is built from this group name: "searchOrders/order" followed by
    // "testbookModel". If the group changed, the stored order would no longer be found.
    QCOMPARE(model->group(), QStringLiteral("testbookModel"));
    const QList<SqlConstraint> conditions { constraint(QStringLiteral("title LIKE ?"), { "%nothing%" }) };
    QVERIFY(model->load(conditions, { alpha, beta }, 0, nullptr));
    QVERIFY(settle(model.get()));
    // No materials exist here, so the rows come from the plug-ins alone, one for each plug-in
    // asked.
    QTRY_COMPARE(model->rowCount(), asked.size());
    QCOMPARE(Catalogue::searchLog(), asked);
    // The plug-ins get the conditions as the caller passed them.
    if (!asked.isEmpty()) {
        SearchPlugin* first = asked.first() == QLatin1String("Alpha") ? alpha : beta;
        QCOMPARE(first->property("lastConstraints").toStringList(), QStringList { "title LIKE ?" });
        QCOMPARE(model->mediumFromIndex(model->index(0, 0))->source(), Medium::Found);
    }
}

// Wish, gift, project and user-bound searches, and the mixed model, never
// reach the plug-ins; "All" still does.
void TestSearchCascade::onlyPlainSearchesAskPlugins_data()
{
    QTest::addColumn<bool>("generic");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("values");
    QTest::addColumn<int>("user");
    QTest::addColumn<bool>("asked");

    QTest::newRow("plain") << false << QString() << 0 << 0 << true;
    QTest::newRow("all statuses") << false << "(wish<>? AND giftOnly<>? AND literatureOnly<>?)" << 3 << 0 << true;
    // This row and the next state the same wish condition with a bound value and with a literal.
    // Both forms must keep the plug-ins out.
    QTest::newRow("wishes") << false << "wish=?" << 1 << 0 << false;
    QTest::newRow("wish=1") << false << "wish=1" << 0 << 0 << false;
    QTest::newRow("wishes and gifts") << false << "(wish=? OR (presenteeId>0 AND presenteeId<>?))" << 2 << 0 << false;
    QTest::newRow("literature") << false << "literatur" << 0 << 0 << false;
    QTest::newRow("all users") << false << QString() << 0 << -1 << false;
    QTest::newRow("one user") << false << QString() << 0 << int(Other) << false;
    QTest::newRow("mixed model") << true << QString() << 0 << 0 << false;
}

void TestSearchCascade::onlyPlainSearchesAskPlugins()
{
    QFETCH(bool, generic);
    QFETCH(QString, condition);
    QFETCH(int, values);
    QFETCH(int, user);
    QFETCH(bool, asked);

    // The catalogue is empty in this test, so the database never has a hit that could end the
    // search early. Whether alpha is asked depends on the condition, the user and the kind of
    // model.
    QList<SqlConstraint> conditions { constraint(QStringLiteral("title LIKE ?"), { "%nothing%" }) };
    if (!condition.isEmpty()) {
        QVariantList bound;
        // The first value is 1 and the rest are 0: three placeholders get 1, 0, 0.
        for (int i = 0; i < values; ++i)
            bound.append(i == 0 ? 1 : 0);
        conditions.append(constraint(condition, bound));
    }
    std::unique_ptr<MediaModel> model(generic ? new MediaModel(static_cast<VQueryThread*>(nullptr)) : bookModel());
    QVERIFY(model->load(conditions, { alpha }, user, nullptr));
    QVERIFY(settle(model.get()));
    // The log is compared once, without retries. Handling pending events first gives an unwanted
    // call to a plug-in the chance to show up in it.
    QCoreApplication::processEvents();
    QCOMPARE(Catalogue::searchLog(), asked ? QStringList { "Alpha" } : QStringList());
    QTRY_COMPARE(model->rowCount(), asked ? 1 : 0);
}

// The project view has no owner column and the gift view none of a page's
// columns: both searches run without an SQL error.
void TestSearchCascade::literatureAndGiftViews()
{
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Cited book"), 0));
    QVERIFY(cat.addMaterial(2, Book, QStringLiteral("Given book"), Me));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_projects (id, name, usersId, description)"
                                        " VALUES (1, 'Thesis', 7, '')")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_projectscollection (projectsId, materialsId, comment)"
                                        " VALUES (1, 1, '')")));
    // Material 2 given to user 8 is what the second half of the gift condition looks for: a
    // presentee above 0 who is not the current user.
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId)"
                                        " VALUES (2, 7, 8)")));

    VQueryThread* thread = startedThread();
    {
        // The inner blocks end each model and its spy before the next search and before the thread
        // is stopped.
        std::unique_ptr<MediaModel> model(bookModel(thread));
        StepSpy steps(thread, model.get());
        QVERIFY(model->load({ constraint(QStringLiteral("literatur")) }, { alpha }, 0, nullptr));
        QVERIFY(flush(thread, 3));
        // value(0) yields false for an empty list, so a step that never ran fails the test instead
        // of reading past the end.
        QCOMPARE(steps.results.value(0), true);
        QCOMPARE(titles(model.get()), QStringList { "Cited book" });
    }
    {
        TestPage page;
        // The gift view has no pages column. The search must still succeed and find the book, even
        // though the page asks for this condition.
        page.list = { constraint(QStringLiteral("pages=?"), { 42 }) };
        std::unique_ptr<MediaModel> model(bookModel(thread));
        StepSpy steps(thread, model.get());
        const SqlConstraint gift =
            constraint(QStringLiteral("(wish=? OR (presenteeId>0 AND presenteeId<>?))"), { 1, Me });
        QVERIFY(model->load({ gift }, { alpha }, 0, &page));
        QVERIFY(flush(thread, 3));
        // An empty list contains no false either, so the next check means something only once a
        // step has run.
        QVERIFY(!steps.results.isEmpty());
        QVERIFY(!steps.results.contains(false));
        QCOMPARE(titles(model.get()), QStringList { "Given book" });
    }
    QCOMPARE(Catalogue::searchLog(), QStringList());
    stopThread(thread);
}

// A page's conditions search its own view.
void TestSearchCascade::searchPage()
{
    // The view derives pages from the title: "thick book" gets 900 and "Thin book" gets 42. Both
    // titles match "%book%", so the page's pages=900 alone decides which one is found.
    QVERIFY(cat.db->exec(QStringLiteral("CREATE OR REPLACE VIEW testbookview AS"
                                        " SELECT v.*, IF(v.title LIKE '%thick%', 900, 42) AS pages FROM viewmaterials v")));
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Thin book"), Me));
    QVERIFY(cat.addMaterial(2, Book, QStringLiteral("thick book"), Me));
    TestPage page;
    page.list = { constraint(QStringLiteral("pages=?"), { 900 }) };
    std::unique_ptr<MediaModel> model(bookModel());
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "%book%" }) }, { alpha }, 0, &page));
    QVERIFY(settle(model.get()));
    QCOMPARE(titles(model.get()), QStringList { "thick book" });
    // An empty page leaves the search as it is.
    page.list.clear();
    std::unique_ptr<MediaModel> plain(bookModel());
    QVERIFY(plain->load({ constraint(QStringLiteral("title LIKE ?"), { "%book%" }) }, { alpha }, 0, &page));
    QVERIFY(settle(plain.get()));
    // The order ignores case: "thick" comes before "Thin" because c precedes n. Sorting by
    // character code would put the capital T first.
    QCOMPARE(titles(plain.get()), QStringList({ "thick book", "Thin book" }));
}

// load() returns before any row is there; rows come in batches of ten and a
// last one, each announced once.
void TestSearchCascade::rowsArriveInBatches()
{
    // The numbers are padded to two digits so that sorting by title equals sorting by number;
    // unpadded, "Book 10" would come before "Book 2".
    for (unsigned id = 1; id <= 23; ++id)
        QVERIFY(cat.addMaterial(id, Book, QStringLiteral("Book %1").arg(id, 2, 10, QLatin1Char('0')), Me));
    std::unique_ptr<MediaModel> model(bookModel());
    // Watches the model during the whole load and turns inconsistent signals or indexes into test
    // failures.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy layouts(model.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy status(model.get(), &MediaModel::showStatusWidget);
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "Book%" }) }, {}, 0, nullptr));
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(model->isLoading());
    QCOMPARE(status.count(), 1);
    QVERIFY(settle(model.get()));

    QCOMPARE(model->rowCount(), 23);
    // 23 rows arrive as 10, 10 and 3, with one layout change for each batch.
    QCOMPARE(layouts.count(), 3);
    QList<QPair<int, int>> ranges;
    for (const QList<QVariant>& change : qAsConst(changes)) {
        const QModelIndex from = change.at(0).toModelIndex();
        const QModelIndex to = change.at(1).toModelIndex();
        // Single rows are the media's own changes once they are there.
        if (from.row() == to.row())
            continue;
        QCOMPARE(from.column(), 0);
        QCOMPARE(to.column(), model->columnCount() - 1);
        ranges.append(qMakePair(from.row(), to.row()));
    }
    // The last range spans ten rows as well, counted back from the final row: 22 - 9 = 13. It
    // overlaps the second range, although just rows 20 to 22 are new.
    QCOMPARE(ranges, (QList<QPair<int, int>> { { 0, 9 }, { 10, 19 }, { 13, 22 } }));
    QCOMPARE(titles(model.get()).first(), QStringLiteral("Book 01"));
    QCOMPARE(titles(model.get()).last(), QStringLiteral("Book 23"));
}

// A row whose plug-in makes no medium leaves the statement short; its end
// still announces the rows and ends the load.
void TestSearchCascade::rowWithoutMediumStillClosesTheLoad()
{
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("One"), Me));
    QVERIFY(cat.addMaterial(2, Book, QStringLiteral("Two"), Me));
    // The one type here that yields no medium: five rows are read and four reach the model. It
    // sits in the middle, so later rows must close the gap.
    QVERIFY(cat.addMaterial(3, Broken, QStringLiteral("Three"), Me));
    QVERIFY(cat.addMaterial(4, Track, QStringLiteral("Four"), Me));
    QVERIFY(cat.addMaterial(5, Book, QStringLiteral("Five"), Me));
    // The cast selects the constructor that takes a thread. This model is not bound to one media
    // type, so it reads books and tracks alike.
    std::unique_ptr<MediaModel> model(new MediaModel(static_cast<VQueryThread*>(nullptr)));
    QTableView view;
    model->configureView(&view);
    QVERIFY(model->load({}, {}, 0, nullptr));
    QVERIFY(settle(model.get()));
    QVERIFY(!model->isLoading());
    // The header learns its count from the model's signals, so it would lag behind if the last
    // rows were added without being announced.
    QCOMPARE(view.verticalHeader()->count(), 4);
    QCOMPARE(titles(model.get()), QStringList({ "Five", "Four", "One", "Two" }));

    // Created after the load, so it records nothing but the change of title below. Row 2 is "One",
    // after "Five" and "Four", and the change must be reported for that row despite the skipped
    // record.
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    model->mediumFromIndex(model->index(2, 0))->setTitle(QStringLiteral("Eins"));
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().at(0).toModelIndex().row(), 2);
}

void TestSearchCascade::mixedRowsBecomePluginMedia()
{
    QVERIFY(cat.addMaterial(1, Track, QStringLiteral("Track"), Me));
    QVERIFY(cat.addMaterial(2, Book, QStringLiteral("Book"), Me));
    // Type 0 belongs to no plug-in, so this row becomes a plain Medium, while the other two get
    // the classes of the plug-in.
    QVERIFY(cat.addMaterial(3, 0, QStringLiteral("Untyped"), Me));
    std::unique_ptr<MediaModel> model(new MediaModel(static_cast<VQueryThread*>(nullptr)));
    QVERIFY(model->load({}, {}, 0, nullptr));
    QVERIFY(settle(model.get()));
    QCOMPARE(model->rowCount(), 3);
    QStringList classes;
    for (int row = 0; row < 3; ++row) {
        Medium* medium = model->mediumFromIndex(model->index(row, 0));
        classes.append(QString::fromLatin1(medium->metaObject()->className()));
        // Media of different classes share one table here, so each must offer the same 11 columns
        // as the model itself.
        QVERIFY(medium->compatibilityMode());
        QCOMPARE(medium->columnCount(), 11);
    }
    QCOMPARE(classes, QStringList({ "TestBook", "TestTrack", "Medium" }));
    QCOMPARE(model->columnCount(), 11);
}

// The search dock shares one thread among its models and deletes the old
// model when a new search starts.
void TestSearchCascade::replacedSearchOnSharedThread()
{
    // Thirty rows make three batches, so rows are still to come when the model is deleted after
    // its first one.
    for (unsigned id = 1; id <= 30; ++id)
        QVERIFY(cat.addMaterial(id, Book, QStringLiteral("Old %1").arg(id), Me));
    QVERIFY(cat.addMaterial(31, Book, QStringLiteral("New one"), Me));
    VQueryThread* thread = startedThread();

    // Deleted once its first batch has arrived.
    MediaModel* old = bookModel(thread);
    QSignalSpy firstBatch(old, &QAbstractItemModel::layoutChanged);
    QVERIFY(old->load({ constraint(QStringLiteral("title LIKE ?"), { "Old%" }) }, { alpha }, 0, nullptr));
    // Runs the event loop until the first batch is announced. The delete after it then hits a
    // model with part of its result still on the way.
    QVERIFY(firstBatch.wait(10000));
    delete old;

    std::unique_ptr<MediaModel> model(bookModel(thread));
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "New%" }) }, { alpha }, 0, nullptr));
    // And one replaced before any row came.
    MediaModel* unborn = bookModel(thread);
    QVERIFY(unborn->load({ constraint(QStringLiteral("title LIKE ?"), { "Old%" }) }, { alpha }, 0, nullptr));
    // No events are handled between load() and this delete, so no row can have reached the model.
    // Its statements may still be queued on the shared thread.
    delete unborn;

    // Flushes the thread rather than one model, so that what the deleted models left behind is
    // worked off too. Nothing of it may appear in the remaining model or in the log.
    QVERIFY(flush(thread, 3));
    QCOMPARE(titles(model.get()), QStringList { "New one" });
    QCOMPARE(Catalogue::searchLog(), QStringList());
    model.reset();
    stopThread(thread);
}

// Deleting a model stops the thread it made, even in the middle of a long
// statement, without waiting for the statement.
void TestSearchCascade::destroyedDuringLongStatement()
{
    // SLEEP() is evaluated per row, so without a book the statement would end at once.
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Slow"), Me));
    MediaModel* model = bookModel();
    // The statement outlasts every bound below by far, so a delete that waited
    // for it cannot pass on a busy machine either.
    QVERIFY(model->load({ constraint(QStringLiteral("SLEEP(?)=0"), { 60 }) }, {}, 0, nullptr));
    // Becomes null when the thread object is deleted, which is how the test sees below that the
    // model took its thread along.
    QPointer<VQueryThread> thread = model->queryThread();
    QVERIFY(thread);
    // The pattern begins with "SELECT * FROM viewmaterials", while this query begins with "SELECT
    // COUNT(*)", so it does not count itself in the process list.
    const QString running = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                           " WHERE DB = DATABASE() AND INFO LIKE 'SELECT * FROM viewmaterials%SLEEP%'");
    // Waits until the server is really running the statement. A delete before that would not test
    // an interruption.
    QTRY_COMPARE_WITH_TIMEOUT(cat.db->scalar(running).toInt(), 1, SorvTest::hangBound(30000));

    QElapsedTimer timer;
    timer.start();
    delete model;
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!thread);
    // The statement must end on the server as well, not just lose its client.
    QTRY_COMPARE_WITH_TIMEOUT(cat.db->scalar(running).toInt(), 0, SorvTest::hangBound(20000));
}

void TestSearchCascade::unloadedPluginIsSkipped()
{
    // A plug-in of its own, since this test deletes it and the shared alpha and beta are needed
    // elsewhere.
    SearchPlugin* gone = Catalogue::searchPlugin(QStringLiteral("gamma"));
    QVERIFY(gone);
    std::unique_ptr<MediaModel> model(bookModel());
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "%nothing%" }) }, { gone, beta }, 0, nullptr));
    // Deleted after load() has received the pointer and before events are handled, so the model
    // must notice the loss by the time it asks the plug-ins. Beta is still asked.
    delete gone;
    QVERIFY(settle(model.get()));
    QTRY_COMPARE(titles(model.get()), QStringList { "Beta hit" });
    QCOMPARE(Catalogue::searchLog(), QStringList { "Beta" });
}

void TestSearchCascade::unknownUserWarns()
{
    // Removes the current user's record, so the look-up at the start of the search finds no id.
    QVERIFY(cat.db->exec(QStringLiteral("DELETE FROM sorvanite_users WHERE id=7")));
    // With a medium present, the empty result below comes from the stopped search and not from an
    // empty catalogue.
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Anything"), Other));
    std::unique_ptr<MediaModel> model(bookModel());
    QSignalSpy warnings(model.get(), &VAbstractItemModel::warning);
    QSignalSpy status(model.get(), &MediaModel::showStatusWidget);
    QVERIFY(model->load({}, { alpha }, 0, nullptr));
    // Checked without running the event loop: the warning is given inside load(), which still
    // returns true and leaves the model not loading.
    QCOMPARE(warnings.count(), 1);
    QVERIFY(warnings.first().first().toString().startsWith(QStringLiteral("Could not find id of actual user!\n")));
    QVERIFY(!model->isLoading());
    // Its progress item does not stay behind.
    QCOMPARE(status.count(), 1);
    // Turns null once the widget is deleted. The check is retried because the deletion may need
    // the event loop.
    QPointer<QWidget> progress = status.first().first().value<QWidget*>();
    QTRY_VERIFY(!progress);
    QVERIFY(settle(model.get()));
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(Catalogue::searchLog(), QStringList());
}

// The test needs the application object QTEST_MAIN creates, as it uses widgets. The moc file is
// included because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestSearchCascade)
#include "tst_searchcascade.moc"
