// The search dock in a main window, on the private server: the conditions a
// search writes, what reaches the result table, the remembered form state,
// and the dock's query thread when searches replace each other or the dock
// goes while a statement runs.

#include <mediamodelfixture.h>

#include "views/resultsummary.h"
#include "views/searchwidget.h"
#include "views/shoppingcart.h"

#include <dialoganswerer.h>
#include <stubmediaplugin.h>

#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchdetailswidget.h"
#include "testpaths.h"

#include <vobject.h>
#include <vpartmainwindow.h>
#include <vquerythread.h>

#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDockWidget>
#include <QMenu>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>

using namespace MediaTest;

namespace {

// What one call of load was given.
struct LoadRecord
{
    // Condition texts and bound values as the dock handed them over, copied before
    // MediaModel::load can add those of a details page. conditions() compares both parts, and
    // detailsPageGoesToLoad() relies on a page's condition being absent here.
    QList<SqlConstraint> constraints;
    // Plain pointers, kept for counting. searchPlugins() deletes a plug-in before its search, so
    // what it checks is the size of this list.
    QList<SearchPlugin*> plugins;
    // The number the dock makes of the chosen area. The rows of conditions_data() show the
    // mapping: 0 for the default order, -2 for local and external, -1 for local, otherwise the id
    // of a user such as 7 or 8.
    int user = 0;
    SearchDetailsWidget* details = nullptr;
    // Turns null when the model is deleted. Tests use that to see that a replaced model is gone,
    // so it must not become a plain pointer.
    QPointer<MediaModel> model;
};
// File-wide because the dock makes its models through the plug-in and a test has no other handle
// on them. A load is appended while the search is being started, so last() is valid right after a
// click. init() empties the list before each test; a search with the type "All" adds nothing.
QList<LoadRecord> recordedLoads;
// The next recording model keeps the dock's thread busy before its load.
bool pauseNextLoad = false;

// The medium that goes with the type "testbook". Both constructor parameters have defaults, since
// RecordingModel::newMedium() makes one without thread or parent while the plug-in passes its
// thread.
class DockBook : public Medium
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit DockBook(VQueryThread* thread = nullptr, Medium* parent = nullptr)
        : Medium(QStringLiteral("Test Book"), QStringLiteral("testbook"), QStringLiteral("viewmaterials"), thread,
                 parent)
    {
    }
};

// The model of the type "testbook": records its load and then loads as any model.
class RecordingModel : public MediaModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit RecordingModel(VQueryThread* thread, QObject* parent = nullptr)
        : MediaModel(parent)
    {
        // The thread is the dock's own, handed through DockMediaPlugin::newModel(). All searches
        // of one dock share it, which the tests of replaced and destroyed searches depend on.
        setupModel(thread);
    }
    Medium* newMedium() const override { return new DockBook(); }
    // Keeps the arguments first and delegates afterwards, so the record exists before any
    // statement is queued and the result of the base class still reaches the dock unchanged.
    bool load(QList<SqlConstraint> constraints, QList<SearchPlugin*> searchPlugins, int user,
              SearchDetailsWidget* details) override
    {
        LoadRecord record;
        record.constraints = constraints;
        record.plugins = searchPlugins;
        record.user = user;
        record.details = details;
        record.model = this;
        recordedLoads.append(record);
        // The flag is cleared before the pause is queued, so exactly one load is held up and the
        // search that replaces it runs at full speed. The sleep goes in ahead of the statements of
        // MediaModel::load, which then wait behind it in the same thread for three seconds.
        if (pauseNextLoad) {
            pauseNextLoad = false;
            queryThread()->execQuery(this, QStringLiteral("pause"), QStringLiteral("SELECT SLEEP(3)"));
        }
        return MediaModel::load(constraints, searchPlugins, user, details);
    }
};

// A details page whose conditions a test sets directly through the public list. With the default
// empty list the page adds no condition to a search.
class TestPage : public SearchDetailsWidget
{
    Q_OBJECT
public:
    QList<SqlConstraint> list;
    QString searchTable() override { return QStringLiteral("viewmaterials"); }
    QList<SqlConstraint> constraints() override { return list; }
};

// Types "Test Book" (a recording model and a page of details), "Test Track"
// (no page, no model) and "Broken" (no model).
class DockMediaPlugin : public SorvTest::StubMediaPlugin
{
    Q_OBJECT
public:
    DockMediaPlugin() : StubMediaPlugin(QStringLiteral("Dock Media")) {}

    // Returning null for "testtrack" and "testbroken" is intended: noPluginOrNoModel() selects
    // "Broken" to reach the dock's message about a model that was not created.
    MediaModel* newModel(QString type, VQueryThread* thread) override
    {
        return type == QLatin1String("testbook") ? new RecordingModel(thread) : nullptr;
    }
    Medium* newMedium(QString type, VQueryThread* thread) override
    {
        return type == QLatin1String("testbook") ? new DockBook(thread) : nullptr;
    }
    // Makes a new page on each call and keeps no pointer to it. Choosing "Test Book", then another
    // type, then "Test Book" again therefore gives two different pages, as typeChangesThePage()
    // expects.
    SearchDetailsWidget* searchWidget(QString type) override
    {
        return type == QLatin1String("testbook") ? new TestPage : nullptr;
    }
    // The order counts: formLists() expects the type box to show the translations in this order,
    // after the entry "All".
    QStringList supportedMaterialTypes() override
    {
        return { QStringLiteral("testbook"), QStringLiteral("testtrack"), QStringLiteral("testbroken") };
    }
    // An answer is a pair, with the shown name first. An unknown key gives an empty list, which
    // untranslateMaterialType() copes with by reading value(0) instead of at(0).
    QStringList translateMaterialType(QString key) override
    {
        if (key == QLatin1String("testbook"))
            return { QStringLiteral("Test Book"), QStringLiteral("A book") };
        if (key == QLatin1String("testtrack"))
            return { QStringLiteral("Test Track"), QStringLiteral("A track") };
        if (key == QLatin1String("testbroken"))
            return { QStringLiteral("Broken"), QStringLiteral("Makes no model") };
        return {};
    }
    // Searches the supported keys for the one whose translation has this name, so both directions
    // stay in step when a type is added. The call is virtual: in OddMediaPlugin the overridden
    // translations are searched. "Test Track" gives "testtrack" here; "Ghost" matches no key and
    // gives a null string.
    QString untranslateMaterialType(QString displayName) override
    {
        for (const QString& key : supportedMaterialTypes()) {
            if (translateMaterialType(key).value(0) == displayName)
                return key;
        }
        return QString();
    }
};

// Translates "testbook" as well, and answers the other types badly.
class OddMediaPlugin : public DockMediaPlugin
{
    Q_OBJECT
public:
    // Covers the malformed answers one by one: a single text, a pair without a name, and three
    // texts. The one good pair repeats a name that DockMediaPlugin also gives, which is why
    // formLists() expects "Test Book" twice and nothing else from this plug-in.
    QStringList translateMaterialType(QString key) override
    {
        if (key == QLatin1String("testbook"))
            return { QStringLiteral("Test Book"), QStringLiteral("Again") };
        if (key == QLatin1String("testtrack"))
            return { QStringLiteral("Track only") };
        if (key == QLatin1String("testbroken"))
            return { QString(), QStringLiteral("No name") };
        return { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    }
};

// A main window hosting a dock as the application part does.
struct Host
{
    // Whatever the result table asks at its close must not hold a test up.
    SorvTest::DialogAnswerer answerer;
    // Declared after the answerer and so destroyed before it: a dialog that comes up while the
    // window is torn down still meets a live answerer. Tests may also reset the window early to
    // see what goes with it.
    std::unique_ptr<VPartMainWindow> window;
    // Guarded, because the dock sits inside the window and dies with it, and because some tests
    // delete it themselves while the window stays.
    QPointer<SearchWidget> dock;
    QPointer<ShoppingCart> cart;

    // The window is connected before init() runs, so anything init() sends on its way already has
    // a receiver. The cart must exist by then too, as init() takes it. The plug-ins stay with the
    // caller and have to outlive the host, except where a test deletes one on purpose.
    explicit Host(QList<MediaPlugin*> media, QList<SearchPlugin*> search = {})
        : window(new VPartMainWindow)
    {
        answerer.setRejectUnexpected(true);
        cart = new ShoppingCart(search, window.get());
        dock = new SearchWidget;
        VObject::connectByPass(window.get(), dock);
        dock->init(media, search, cart);
    }
    // Looks the thread up among the dock's children, so the dock must still exist. A test that
    // deletes the dock takes a QPointer to the thread beforehand.
    VQueryThread* thread() const { return dock->findChild<VQueryThread*>(); }
    // Null until a search has made the table. It asks the window and not the dock, so it also
    // works after the dock is deleted.
    ResultSummary* table() const { return window->findChild<ResultSummary*>(); }
    // Gives -1 when there is no table, view or model, which keeps that case apart from a table
    // that is there but empty (0). The rows are counted in the model of the view, a proxy over the
    // media model, so they are the rows a user would see.
    int tableRows() const
    {
        ResultSummary* summary = table();
        QTableView* view = summary ? summary->findChild<QTableView*>(QStringLiteral("tableView")) : nullptr;
        return view && view->model() ? view->model()->rowCount() : -1;
    }
    // Collects the texts of the messages the window has received, in their order. Hints such as
    // the one about a wrong check digit appear here as well as real failures.
    QStringList errors() const
    {
        QStringList texts;
        for (const auto& message : window->messages())
            texts.append(message.second);
        return texts;
    }
    // Runs a search to its end, search plug-ins included.
    bool search()
    {
        // The click runs the dock's search far enough to call load before it returns; flush() then
        // waits for the statements queued in the dock's thread. Tests that must act while a
        // statement is still running click the button themselves, since this method would wait for
        // it.
        dock->searchButton->click();
        return flush(thread(), 3);
    }
};

// Reads the titles from the source model, not from the table, and sorts them, so the order in
// which rows arrive does not matter. Expected lists have to be written in sorted order. A null
// model gives an empty list.
QStringList titles(MediaModel* model)
{
    QStringList list;
    for (int row = 0; model && row < model->rowCount(); ++row)
        list.append(model->mediumFromIndex(model->index(row, 0))->title());
    list.sort();
    return list;
}

// Builds the text the dock must write for one person. Without a given name the typed text may be
// in either column, hence OR: "Mill" binds %Mill% twice. With one, both parts must fit, hence AND:
// "Smi,Bo" binds %Smi% and %Bo%. The texts are compared letter by letter, so even the run of
// blanks after WHERE matters.
QString personTerm(bool givenName)
{
    return QStringLiteral("id IN(SELECT materialsId FROM sorvanite_materialhaspersons WHERE   materialPersonsId "
                          "IN(SELECT id FROM sorvanite_materialpersons WHERE %1))")
        .arg(givenName ? QStringLiteral("name LIKE ? AND givenName LIKE ?")
                       : QStringLiteral("name LIKE ? OR givenName LIKE ?"));
}

// One test for each number the typed text is turned into, joined with OR, so that a medium stored
// under either form is found. minTerm(1) holds a single "min LIKE ?"; minTerm(2) holds "min LIKE ?
// OR min LIKE ?".
QString minTerm(int numbers)
{
    QStringList tests;
    for (int i = 0; i < numbers; ++i)
        tests.append(QStringLiteral("min LIKE ?"));
    return QStringLiteral("id IN(SELECT DISTINCT materialsId FROM sorvanite_materialhasmins WHERE %1 ORDER BY "
                          "materialsId)")
        .arg(tests.join(QStringLiteral(" OR ")));
}

// The term for one keyword, which is compared whole and without wildcards. Several keywords repeat
// the term, joined with AND.
const QString KeywordTerm = QStringLiteral("id IN(SELECT materialsId FROM viewmaterialskeywords WHERE keyword=?)");

}

class TestSearchWidget : public QObject
{
    Q_OBJECT

private:
    // One catalogue serves the whole run: set up once, and put back to a known content by init()
    // before each test.
    Catalogue cat;
    // The plug-ins are members so that they outlive the hosts, which are local to the test
    // functions and hold pointers to them.
    DockMediaPlugin media;
    OddMediaPlugin odd;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void formLists();
    void typeChangesThePage();
    void detailsPageGoesToLoad();
    void completionFollowsLoadedMedia();
    void barcodeShortcut();
    void closedDatabase();
    void noPluginOrNoModel();

    void conditions_data();
    void conditions();
    void wrongCheckDigitInTheStatusLine_data();
    void wrongCheckDigitInTheStatusLine();
    void severalPersonsStayOneCondition();
    void typedBackslashIsItself_data();
    void typedBackslashIsItself();
    void typeAllUsesTheGenericModel();

    void rememberedState_data();
    void rememberedState();

    void searchesShareOneTable();
    void replacedSearchDeliversNothing();
    void keywordLoadOfDeletedModel();
    void destroyedDuringStatement();
    void searchPlugins_data();
    void searchPlugins();
};

void TestSearchWidget::initTestCase()
{
    cat.setUp(QStringLiteral("searchdock"));
    // The number checks come from these plug-ins, linked into the runtime tree of the test before
    // any dock is made. The rows that convert a number or name the right check digit need them.
    // The path becomes "libeancheck.so" for "ean", and so on.
    for (const char* kind : { "ean", "issn", "isbn", "upc" }) {
        const QString file =
            SorvTest::runtimePath("/plugins/minvalidator/lib%1check.so").arg(QLatin1String(kind));
        // addPlugin() answers with an empty string on failure. A failed check in initTestCase()
        // makes Qt Test skip the test functions, so a missing library shows up here and not as
        // many puzzling mismatches.
        QVERIFY(!cat.tree->addPlugin(file, QStringLiteral("plugins/minvalidator"), SorvTest::RuntimeTree::Symlink)
                     .isEmpty());
    }
}

void TestSearchWidget::cleanupTestCase()
{
    cat.tearDown();
}

// Me (7) owns "abc one" (Miller, Rock, Acme, JAZZ, an EAN) and wishes "abc
// two" (Smith, Beta); Other (8) owns "zzz three" (Smith) and wishes "other
// abc". User 12 carries the same label as Other.
void TestSearchWidget::init()
{
    cat.reset();
    cat.resetEditorTables();
    recordedLoads.clear();
    // A test that ended early may have left the flag set, and the next recorded load would then
    // sleep for three seconds.
    pauseNextLoad = false;
    Catalogue::clearSearchLog();
    // The ids are given explicitly, since the statements below and many expected results refer to
    // them. The last argument of the second and fourth call makes the medium a wish.
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("abc one"), Me));
    QVERIFY(cat.addMaterial(2, Book, QStringLiteral("abc two"), Me, true));
    QVERIFY(cat.addMaterial(3, Book, QStringLiteral("zzz three"), Other));
    QVERIFY(cat.addMaterial(4, Book, QStringLiteral("other abc"), Other, true));
    // These rows are the ground for nearly every expected title. A neighbouring pair of string
    // literals without a comma forms one statement. The number type is inserted with IGNORE,
    // because a row with that id may already be there.
    for (const char* sql :
         { "UPDATE sorvanite_materials SET genresId=1, manufacturersId=1 WHERE id=1",
           "UPDATE sorvanite_materials SET manufacturersId=2 WHERE id=2",
           "INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, materialPersonsRolesId)"
           " VALUES (1, 1, 1), (2, 2, 1), (3, 2, 1)",
           "INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) VALUES (1, 1)",
           "INSERT IGNORE INTO sorvanite_mintypes (id, name) VALUES (1, 'EAN')",
           "INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) VALUES (1, 1, '4006381333931')",
           "INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES (12, 'Other', 'O', 'other2', '')" })
        QVERIFY(cat.db->exec(QString::fromUtf8(sql)));
}

void TestSearchWidget::formLists()
{
    Host host({ &media, &odd });
    SearchWidget* dock = host.dock;

    QCOMPARE(dock->objectName(), QStringLiteral("SearchWidget"));
    QDockWidget* window = host.window->findChild<QDockWidget*>(QStringLiteral("searchDockWidget"));
    QVERIFY(window);
    QCOMPARE(window->widget(), static_cast<QWidget*>(dock));
    QCOMPARE(host.window->dockWidgetArea(window), Qt::LeftDockWidgetArea);

    auto items = [](QComboBox* box) {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list.append(box->itemText(i));
        return list;
    };
    // Row by row, plug-in by plug-in: only answers of two texts with a name count.
    QCOMPARE(items(dock->typeEdit), QStringList({ "All", "Test Book", "Test Book", "Test Track", "Broken" }));
    // Me is never listed; users sharing a label are both listed.
    QCOMPARE(items(dock->userEdit),
             QStringList({ "Default Order", "All (Local and External)", "Local", "Own", "Other, O", "Other, O" }));
    // The position in this list is what the "status" column of conditions_data() means, from 0 for
    // "All" to 5 for "All owned media". In the same way the "area" column counts through the user
    // list above. Moving an entry changes the meaning of those rows.
    QCOMPARE(items(dock->statusEdit), QStringList({ "All", "Wishs", "Wishs and Gifts", "Literature",
                                                    "All virtual media", "All owned media" }));
    QCOMPARE(dock->typeEdit->currentIndex(), 0);
    QCOMPARE(dock->userEdit->currentIndex(), 0);
    QVERIFY(!dock->detailsBox->isChecked());
    QVERIFY(dock->detailsBox->isCheckable());
    QVERIFY(dock->searchButton->text().isEmpty());
    QVERIFY(dock->personEdit->toolTip().contains(QStringLiteral("You can also type only parts of the names.")));
    QVERIFY(dock->eanEdit->toolTip().startsWith(QStringLiteral("Press Ctrl+b (like Barcode)")));

    // Completion ignores case.
    QCompleter* genres = dock->genreEdit->completer();
    QVERIFY(genres);
    genres->setCompletionPrefix(QStringLiteral("ro"));
    QCOMPARE(genres->currentCompletion(), QStringLiteral("Rock"));
    QCompleter* manufacturers = dock->manuEdit->completer();
    QVERIFY(manufacturers);
    manufacturers->setCompletionPrefix(QStringLiteral("bE"));
    QCOMPARE(manufacturers->currentCompletion(), QStringLiteral("Beta"));

    // The tab order runs down the form and ends on the details.
    QList<QWidget*> chain;
    // The focus chain is a ring that also runs through widgets the Tab key skips, such as labels.
    // Those are filtered out by their focus policy, and the limit of eleven, the number of widgets
    // listed below, ends the walk before it comes round to the start.
    for (QWidget* w = dock->typeEdit; w && chain.size() < 11; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            chain.append(w);
    }
    QCOMPARE(chain, QList<QWidget*>({ dock->typeEdit, dock->titleEdit, dock->personEdit, dock->eanEdit,
                                     dock->genreEdit, dock->manuEdit, dock->keywordEdit, dock->userEdit,
                                     dock->statusEdit, dock->searchButton, dock->detailsBox }));

    // The "Search" entry of the view menu follows the dock.
    QAction* action = nullptr;
    for (QAction* candidate : host.window->menu(QStringLiteral("viewMenu"))->actions()) {
        if (candidate->text() == QLatin1String("Search"))
            action = candidate;
    }
    QVERIFY(action);
    QVERIFY(action->isCheckable());
    host.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
    // The action follows the real visibility of the dock, so the window has to be on screen before
    // it can be checked. Triggering it then hides the dock and clears the check mark again.
    QTRY_VERIFY(action->isChecked());
    action->trigger();
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(!action->isChecked());
}

void TestSearchWidget::typeChangesThePage()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;

    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    QCOMPARE(dock->stackedWidget->count(), 1);
    // Guarded, so that the test can tell a page that was taken out of the stack from one that was
    // deleted.
    QPointer<TestPage> page = qobject_cast<TestPage*>(dock->stackedWidget->currentWidget());
    QVERIFY(page);

    // Taken out, not deleted: it stays with the stack until the dock goes.
    dock->typeEdit->setCurrentText(QStringLiteral("All"));
    QCOMPARE(dock->stackedWidget->count(), 0);
    QVERIFY(page);
    QCOMPARE(page->parentWidget(), dock->stackedWidget);
    QVERIFY(page->isHidden());

    // A removed page starts no search any more.
    emit page->startSearch();
    QVERIFY(recordedLoads.isEmpty());

    dock->typeEdit->setCurrentText(QStringLiteral("Test Track"));
    QCOMPARE(dock->stackedWidget->count(), 0);
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    QCOMPARE(dock->stackedWidget->count(), 1);
    // The old page is still alive at this point, so its address cannot have been used again, and
    // comparing the pointers really proves that a new page was made.
    QVERIFY(dock->stackedWidget->currentWidget() != page);

    // The removed page is still a child of the stacked widget and goes with it, although the stack
    // no longer shows it.
    delete host.dock.data();
    QVERIFY(!page);
}

// The page goes to the model, which adds its conditions; the dock's own
// list never holds them.
void TestSearchWidget::detailsPageGoesToLoad()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    dock->userEdit->setCurrentText(QStringLiteral("Local"));
    auto* page = qobject_cast<TestPage*>(dock->stackedWidget->currentWidget());
    QVERIFY(page);
    // A condition that fits only "zzz three". It makes visible whether the page took part: without
    // it the area "Local" finds the media of both users.
    page->list.append(constraint(QStringLiteral("title LIKE ?"), { QStringLiteral("%zzz%") }));

    QVERIFY(host.search());
    QCOMPARE(recordedLoads.size(), 1);
    // With the details box unchecked the dock passes no page, although one is shown, and all four
    // media arrive.
    QVERIFY(!recordedLoads.last().details);
    QCOMPARE(titles(recordedLoads.last().model), QStringList({ "abc one", "abc two", "other abc", "zzz three" }));

    dock->detailsBox->setChecked(true);
    // The page starts a search of its own.
    emit page->startSearch();
    // The page started this search and not the button, so the test waits for the thread itself
    // instead of using host.search().
    QVERIFY(flush(host.thread(), 3));
    QCOMPARE(recordedLoads.size(), 2);
    QCOMPARE(recordedLoads.last().details, static_cast<SearchDetailsWidget*>(page));
    // The dock's list is empty, yet one medium is found. The limit can therefore only have come
    // from the page, which MediaModel::load asks for its conditions.
    QVERIFY(recordedLoads.last().constraints.isEmpty());
    QCOMPARE(titles(recordedLoads.last().model), QStringList({ "zzz three" }));
}

// Media that arrive may come with genres and manufacturers added meanwhile.
void TestSearchWidget::completionFollowsLoadedMedia()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    // Inserted after the dock was made, so its completers do not know these names yet. The empty
    // completion below confirms that before the search.
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (2, 'Jazz')")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (id, name) VALUES (3, 'Cello')")));
    QCompleter* genres = dock->genreEdit->completer();
    genres->setCompletionPrefix(QStringLiteral("ja"));
    QVERIFY(genres->currentCompletion().isEmpty());

    dock->titleEdit->setText(QStringLiteral("abc"));
    QVERIFY(host.search());
    // The prefix is set again so that the completion is looked up anew. The pointer is the one
    // fetched before the search: the test counts on the dock refilling its completer and not
    // exchanging it.
    genres->setCompletionPrefix(QStringLiteral("ja"));
    QCOMPARE(genres->currentCompletion(), QStringLiteral("Jazz"));
    QCompleter* manufacturers = dock->manuEdit->completer();
    manufacturers->setCompletionPrefix(QStringLiteral("ce"));
    QCOMPARE(manufacturers->currentCompletion(), QStringLiteral("Cello"));

    // And a search finds the new genre by its exact name.
    dock->titleEdit->clear();
    dock->genreEdit->setText(QStringLiteral("Jazz"));
    // The first search ran with "All", which does not use the recording model. Only with this type
    // is there a load to look at. "Jazz" is then found by its full name and becomes the id 2 in
    // place of a LIKE on the name.
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    QVERIFY(host.search());
    QCOMPARE(recordedLoads.last().constraints.first().constraint(), QStringLiteral("genresId=?"));
    QCOMPARE(recordedLoads.last().constraints.first().bindValues(), QVariantList({ 2u }));
}

void TestSearchWidget::barcodeShortcut()
{
    Host host({ &media });
    host.window->show();
    QApplication::setActiveWindow(host.window.get());
    // Qt delivers shortcuts only to an active window, so the key press must wait for the
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(host.window.get()));
    QTest::keyClick(host.window.get(), Qt::Key_B, Qt::ControlModifier);
    QTRY_COMPARE(host.errors(), QStringList({ "Barcode scanning is not supported" }));
}

void TestSearchWidget::closedDatabase()
{
    // Under this login the dock comes up without what it otherwise reads from the database: the
    // type box has just "All", the user box its four fixed entries, and the genre field no
    // completer.
    cat.loginAs(QStringLiteral("nobody_here"));
    Host host({ &media });
    SearchWidget* dock = host.dock;
    QCOMPARE(dock->typeEdit->count(), 1);
    QCOMPARE(dock->userEdit->count(), 4);
    QVERIFY(!dock->genreEdit->completer());

    dock->titleEdit->setText(QStringLiteral("abc"));
    dock->searchButton->click();
    // The second way to start a search, Return in the title field. Like the button it must do
    // nothing here: no table, no message and no remembered form state.
    emit dock->titleEdit->returnPressed();
    QVERIFY(!host.table());
    QVERIFY(host.errors().isEmpty());
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("SearchWidgetDefault")));
}

void TestSearchWidget::noPluginOrNoModel()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    // Two different failures. "Broken" belongs to a plug-in that returns no model. "Ghost" is put
    // into the box by hand, so no plug-in can translate it back to a key. Both end before a table
    // is made or the form state is stored.
    dock->typeEdit->setCurrentText(QStringLiteral("Broken"));
    dock->searchButton->click();
    dock->typeEdit->addItem(QStringLiteral("Ghost"));
    dock->typeEdit->setCurrentText(QStringLiteral("Ghost"));
    dock->searchButton->click();
    QCOMPARE(host.errors(), QStringList({ "No model created!",
                                          "Could not find a plugin which handles the selected media type" }));
    QVERIFY(!host.table());
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("SearchWidgetDefault")));
}

void TestSearchWidget::conditions_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("persons");
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("keywords");
    // Index into the user box, not a user id; the id or special number expected from it is in the
    // column "user".
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("status");
    // The expected condition texts, one per field that gives a condition, in the order in which
    // the dock writes them.
    QTest::addColumn<QStringList>("texts");
    // The bound values of all conditions in one flat list. Their C++ types count as well, so 1 and
    // 1u are different expectations.
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<int>("user");
    QTest::addColumn<QStringList>("found");
    // Name of the field the dock should remember. The form has no focus in this test, so a name is
    // expected only where title, person or number is the single field giving a condition; the
    // other fields are not remembered.
    QTest::addColumn<QString>("focused");

    const QString none;
    const QStringList ownTwo = { "abc one", "abc two" };
    const QStringList allAbc = { "abc one", "abc two", "other abc" };
    const QString both = QLatin1Char('(') + personTerm(false) + QStringLiteral(" OR ") + personTerm(true) + QLatin1Char(')');
    const QString twoPersons =
        QLatin1Char('(') + personTerm(false) + QStringLiteral(" OR ") + personTerm(false) + QLatin1Char(')');
    // The same id in two types, because the dock binds it as unsigned in one place and as int in
    // another, and conditions() compares the type names.
    const unsigned me = Me;
    const int meInt = Me;

    QTest::newRow("title") << "abc" << none << none << none << none << none << 0 << 0
                           << QStringList{ "title LIKE ?" } << QVariantList{ "%abc%" } << 0 << ownTwo << "titleEdit";
    // Shows that blanks are kept, and how the default order works. "% abc%" fits only "other abc",
    // which belongs to the other user. It is found because no own medium matches; in the row above
    // own media match and the other user's stays out.
    QTest::newRow("title untrimmed") << " abc" << none << none << none << none << none << 0 << 0
                                     << QStringList{ "title LIKE ?" } << QVariantList{ "% abc%" } << 0 << QStringList{ "other abc" }
                                     << "titleEdit";
    // A semicolon separates persons and a comma the given name; the blank after the semicolon is
    // dropped. "Mill" gives two equal values for its OR term, "Smi,Bo" one value for each column.
    QTest::newRow("person and person with given name")
        << none << "Mill; Smi,Bo" << none << none << none << none << 0 << 0 << QStringList{ both }
        << QVariantList{ "%Mill%", "%Mill%", "%Smi%", "%Bo%" } << 0 << ownTwo << "personEdit";
    QTest::newRow("three pieces add nothing")
        << none << "Miller; a,b,c" << none << none << none << none << 0 << 0
        << QStringList{ QLatin1Char('(') + personTerm(false) + QLatin1Char(')') }
        << QVariantList{ "%Miller%", "%Miller%" } << 0 << QStringList{ "abc one" } << "personEdit";
    // The dropped person leaves one condition with an empty text and no values, not an empty list.
    // It does not limit the search, and both own media are found.
    QTest::newRow("only three pieces") << none << "a,b,c" << none << none << none << none << 0 << 0
                                       << QStringList{ QString() } << QVariantList() << 0 << ownTwo << "personEdit";
    // The text after the semicolon is empty and becomes "%%", which fits any name. Both own media
    // have a person, so both are found although nobody is called "Nobody".
    QTest::newRow("empty part matches every person")
        << none << "Nobody;" << none << none << none << none << 0 << 0 << QStringList{ twoPersons }
        << QVariantList{ "%Nobody%", "%Nobody%", "%%", "%%" } << 0 << ownTwo << "personEdit";
    QTest::newRow("MIN through the validators")
        << none << none << "4006381333931" << none << none << none << 0 << 0 << QStringList{ minTerm(1) }
        << QVariantList{ "%4006381333931%" } << 0 << QStringList{ "abc one" } << "eanEdit";
    // The hyphens go, and the ten digits are also searched in their 13-digit form. 978349913599
    // weighted by 1 and 3 in turn sums to 144, which needs 6 to reach the next ten: 9783499135996.
    QTest::newRow("MIN converted") << none << none << "3-499-13599-X" << none << none << none << 0 << 0
                                   << QStringList{ minTerm(2) } << QVariantList{ "%349913599X%", "%9783499135996%" }
                                   << 0 << QStringList() << "eanEdit";
    QTest::newRow("MIN nobody knows") << none << none << "no number" << none << none << none << 0 << 0
                                      << QStringList{ minTerm(1) } << QVariantList{ "%no number%" } << 0
                                      << QStringList() << "eanEdit";
    // The part before the hyphen does not reach the value: "xyz-12" is searched as "%12%".
    QTest::newRow("MIN of some type") << none << none << "xyz-12" << none << none << none << 0 << 0
                                      << QStringList{ minTerm(1) } << QVariantList{ "%12%" } << 0
                                      << QStringList() << "eanEdit";
    QTest::newRow("genre found") << none << none << none << "Rock" << none << none << 0 << 0
                                 << QStringList{ "genresId=?" } << QVariantList{ 1u } << 0
                                 << QStringList{ "abc one" } << none;
    // The exact name "Rock" was found in the list above and gave its id. In lower case it is not,
    // so the dock falls back to a LIKE on the name, which the server matches without regard to
    // case.
    QTest::newRow("genre by part") << none << none << none << "rock" << none << none << 0 << 0
                                   << QStringList{ "genresName LIKE ?" } << QVariantList{ "%rock%" } << 0
                                   << QStringList{ "abc one" } << none;
    QTest::newRow("manufacturer found") << none << none << none << none << "Beta" << none << 0 << 0
                                        << QStringList{ "manufacturersId=?" } << QVariantList{ 2u } << 0
                                        << QStringList{ "abc two" } << none;
    QTest::newRow("manufacturer by part") << none << none << none << none << "Bet" << none << 0 << 0
                                          << QStringList{ "manufacturersName LIKE ?" } << QVariantList{ "%Bet%" } << 0
                                          << QStringList{ "abc two" } << none;
    QTest::newRow("keyword") << none << none << none << none << none << "JAZZ" << 0 << 0
                             << QStringList{ KeywordTerm } << QVariantList{ "JAZZ" } << 0 << QStringList{ "abc one" }
                             << none;
    // Splitting at single blanks turns two blanks into an empty keyword between the others. That
    // gives three terms joined with AND, and as no medium has an empty keyword, nothing is found.
    QTest::newRow("two blanks") << none << none << none << none << none << "JAZZ  JAZZ" << 0 << 0
                                << QStringList{ KeywordTerm + " AND " + KeywordTerm + " AND " + KeywordTerm }
                                << QVariantList{ "JAZZ", "", "JAZZ" } << 0 << QStringList() << none;
    QTest::newRow("wishes") << none << none << none << none << none << none << 0 << 1 << QStringList{ "wish=?" }
                            << QVariantList{ 1 } << 0 << QStringList{ "abc two" } << none;
    // Unlike the plain wishes above, this row also finds the other user's wish in the default
    // order.
    QTest::newRow("wishes and gifts")
        << none << none << none << none << none << none << 0 << 2
        << QStringList{ "(wish=? OR (presenteeId>0 AND presenteeId<>?))" } << QVariantList{ 1, me } << 0
        << QStringList{ "abc two", "other abc" } << none;
    // With the area "Own" the condition itself names the user, in the wish half and in the gift
    // half. The user is passed to load as well.
    QTest::newRow("own wishes and gifts")
        << none << none << none << none << none << none << 3 << 2
        << QStringList{ "((usersId=? AND wish=?) OR (presenteeId=? AND presenteeId<>?))" }
        << QVariantList{ meInt, 1, meInt, me } << meInt << QStringList{ "abc two" } << none;
    QTest::newRow("literature") << none << none << none << none << none << none << 0 << 3
                                << QStringList{ "literatur" } << QVariantList{ 1 } << 0 << QStringList() << none;
    QTest::newRow("virtual") << none << none << none << none << none << none << 0 << 4
                             << QStringList{ "(wish=? OR giftOnly=? OR literatureOnly=?)" } << QVariantList{ 1, 1, 1 }
                             << 0 << QStringList{ "abc two" } << none;
    // The exact opposite of the row above: OR over equal flags becomes AND over unequal ones. With
    // no flag null, a medium fits one of the two rows and not the other.
    QTest::newRow("owned") << none << none << none << none << none << none << 0 << 5
                           << QStringList{ "(wish<>? AND giftOnly<>? AND literatureOnly<>?)" }
                           << QVariantList{ 1, 1, 1 } << 0 << QStringList{ "abc one" } << none;
    // Fixes the order of the conditions: title, persons, number, genre, manufacturer, keywords,
    // status. The ten values must follow the same order, since each is bound to the question mark
    // at its place.
    QTest::newRow("every field, in order")
        << "abc" << "Miller" << "4006381333931" << "Rock" << "Acme" << "JAZZ" << 0 << 5
        << QStringList{ "title LIKE ?",
                        QLatin1Char('(') + personTerm(false) + QLatin1Char(')'),
                        minTerm(1),
                        "genresId=?",
                        "manufacturersId=?",
                        KeywordTerm,
                        "(wish<>? AND giftOnly<>? AND literatureOnly<>?)" }
        << QVariantList{ "%abc%", "%Miller%", "%Miller%", "%4006381333931%", 1u, 1u, "JAZZ",
                         1, 1, 1 }
        << 0 << QStringList{ "abc one" } << none;

    const QVariantList abc = { "%abc%" };
    const QStringList title = { "title LIKE ?" };
    // In the remaining rows the title stays the same and the area changes, so differences in the
    // found media come from the area alone.
    QTest::newRow("all, local and external") << "abc" << none << none << none << none << none << 1 << 0 << title
                                             << abc << -2 << allAbc << "titleEdit";
    QTest::newRow("local") << "abc" << none << none << none << none << none << 2 << 0 << title << abc << -1 << allAbc
                           << "titleEdit";
    QTest::newRow("own") << "abc" << none << none << none << none << none << 3 << 0 << title << abc << meInt
                         << ownTwo << "titleEdit";
    QTest::newRow("other user") << "abc" << none << none << none << none << none << 4 << 0 << title << abc << 8
                                << QStringList{ "other abc" } << "titleEdit";
    // Entry 5 belongs to user 12, yet user 8 is expected: the dock goes by the label, which both
    // users share, and the lower id wins.
    QTest::newRow("same label, lower id") << "abc" << none << none << none << none << none << 5 << 0 << title << abc
                                          << 8 << QStringList{ "other abc" } << "titleEdit";
}

void TestSearchWidget::conditions()
{
    QFETCH(QString, title);
    QFETCH(QString, persons);
    QFETCH(QString, min);
    QFETCH(QString, genre);
    QFETCH(QString, manufacturer);
    QFETCH(QString, keywords);
    QFETCH(int, area);
    QFETCH(int, status);
    QFETCH(QStringList, texts);
    QFETCH(QVariantList, values);
    QFETCH(int, user);
    QFETCH(QStringList, found);
    QFETCH(QString, focused);

    Host host({ &media });
    SearchWidget* dock = host.dock;
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    dock->titleEdit->setText(title);
    dock->personEdit->setText(persons);
    dock->eanEdit->setText(min);
    dock->genreEdit->setText(genre);
    dock->manuEdit->setText(manufacturer);
    dock->keywordEdit->setText(keywords);
    // Set by index, because two entries of the user box have the same text and setCurrentText()
    // could not reach the second.
    dock->userEdit->setCurrentIndex(area);
    dock->statusEdit->setCurrentIndex(status);

    // Every step of the search must run on the server without error.
    QList<bool> steps;
    // Connected before the search so that no step is missed. With the test object as context the
    // slot runs in the test's thread, where the list can be filled without a lock. Statements
    // other than "addMedium" are ignored.
    connect(host.thread(), QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), this,
            [&steps](QObject*, const QVariant& tag, bool ok) {
                if (tag.toString() == QLatin1String("addMedium"))
                    steps.append(ok);
            });
    QVERIFY(host.search());

    QCOMPARE(recordedLoads.size(), 1);
    const LoadRecord load = recordedLoads.first();
    QStringList actualTexts;
    QVariantList actualValues;
    for (const SqlConstraint& constraint : load.constraints) {
        actualTexts.append(constraint.constraint());
        actualValues.append(constraint.bindValues());
    }
    QCOMPARE(actualTexts, texts);
    // The sizes are compared first, since at(i) below must not run past the end of the shorter
    // list.
    QCOMPARE(actualValues.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        // Comparing two QVariant objects converts between number types, so 1 and 1u would count as
        // equal. The type names catch a change of the bound type.
        QCOMPARE(QString::fromLatin1(actualValues.at(i).typeName()), QString::fromLatin1(values.at(i).typeName()));
        QCOMPARE(actualValues.at(i), values.at(i));
    }
    QCOMPARE(load.user, user);
    QVERIFY(!load.details);

    // Without this check the next one would also pass if no step had run at all.
    QVERIFY(!steps.isEmpty());
    QVERIFY(!steps.contains(false));
    QCOMPARE(titles(load.model), found);
    // The table shows as many rows as the model has, so the proxy between them hides nothing.
    QCOMPARE(host.tableRows(), found.size());

    QSettings settings;
    // A successful search stores the form under this group; the next dock reads it back, as
    // rememberedState() shows.
    settings.beginGroup(QStringLiteral("SearchWidgetDefault"));
    QCOMPARE(settings.value(QStringLiteral("focused")).toString(), focused);
    QCOMPARE(settings.value(QStringLiteral("materialType")).toString(), QStringLiteral("Test Book"));
    QCOMPARE(settings.value(QStringLiteral("order")).toString(), dock->userEdit->itemText(area));
    QVERIFY(host.errors().isEmpty());
}

// A backslash typed into a field that searches with LIKE finds itself; "%"
// and "_" stay wildcards. The media: "C:\path\notes" (person
// "O\Brien", manufacturer "Back\slash"), "C:pathnotes" (person "OBrien"),
// "50% off" and "5_0 off".
void TestSearchWidget::typedBackslashIsItself_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // The text as bound, with each typed backslash doubled. In a LIKE pattern the backslash is the
    // escape character, so it takes two to mean one.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("title") << "titleEdit" << "C:\\path\\" << "%C:\\\\path\\\\%" << QStringList { "C:\\path\\notes" };
    // The sharpest case: undoubled, the pattern would be "%\%", in which the backslash turns the
    // closing wildcard into a plain percent sign.
    QTest::newRow("title, backslash alone") << "titleEdit" << "\\" << "%\\\\%" << QStringList { "C:\\path\\notes" };
    QTest::newRow("person") << "personEdit" << "O\\Brien" << "%O\\\\Brien%" << QStringList { "C:\\path\\notes" };
    // Only a part of the name, because the full name would be looked up and compared by id, with
    // no LIKE pattern involved.
    QTest::newRow("manufacturer by part") << "manuEdit" << "ck\\sl" << "%ck\\\\sl%" << QStringList { "C:\\path\\notes" };
    QTest::newRow("percent a wildcard") << "titleEdit" << "5%off" << "%5%off%" << QStringList { "50% off", "5_0 off" };
    // The underscore stands for exactly one character, here the backslash of "C:\path\notes".
    // "C:pathnotes" has no character at that place and is not found.
    QTest::newRow("underscore a wildcard") << "titleEdit" << "C:_path" << "%C:_path%" << QStringList { "C:\\path\\notes" };
}

void TestSearchWidget::typedBackslashIsItself()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, value);
    QFETCH(QStringList, found);

    // Each medium with a backslash has a twin without one. A search that loses the backslash would
    // find the twin, so the wrong result is visible and not just an empty one.
    QVERIFY(cat.addMaterial(10, Book, QStringLiteral("C:\\path\\notes"), Me));
    QVERIFY(cat.addMaterial(11, Book, QStringLiteral("C:pathnotes"), Me));
    QVERIFY(cat.addMaterial(12, Book, QStringLiteral("50% off"), Me));
    QVERIFY(cat.addMaterial(13, Book, QStringLiteral("5_0 off"), Me));
    // Four backslashes in the source are two in the statement, and the server reads those as one.
    // The stored names are thus "Back\slash" and "O\Brien".
    for (const char* sql :
         { "INSERT INTO sorvanite_manufacturers (id, name) VALUES (3, 'Back\\\\slash'), (4, 'Backslash')",
           "UPDATE sorvanite_materials SET manufacturersId=3 WHERE id=10",
           "UPDATE sorvanite_materials SET manufacturersId=4 WHERE id=11",
           "INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES (3, 'O\\\\Brien', ''), (4, 'OBrien', '')",
           "INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, materialPersonsRolesId)"
           " VALUES (10, 3, 1), (11, 4, 1)" })
        QVERIFY(cat.db->exec(QString::fromUtf8(sql)));

    Host host({ &media });
    SearchWidget* dock = host.dock;
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    // The rows name the field by its object name, the same name the dock stores as the focused
    // field.
    auto* edit = dock->findChild<QLineEdit*>(field);
    QVERIFY(edit);
    QTest::keyClicks(edit, typed);
    QVERIFY(host.search());

    QCOMPARE(recordedLoads.size(), 1);
    const QList<SqlConstraint> conditions = recordedLoads.first().constraints;
    QCOMPARE(conditions.size(), 1);
    // A person binds its text twice, so the first value is enough for each of the fields.
    QCOMPARE(conditions.first().bindValues().first().toString(), value);
    QCOMPARE(titles(recordedLoads.first().model), found);
}

void TestSearchWidget::wrongCheckDigitInTheStatusLine_data()
{
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QStringList>("found");
    const QStringList one{ "abc one" };
    // The digits 400638133393 weighted by 1 and 3 in turn sum to 89, so 1 completes the next ten
    // and the typed 2 is wrong.
    QTest::newRow("wrong EAN check digit")
        << "4006381333932" << "The check digit of 4006381333932 is wrong; it would be 1." << QStringList();
    // An ISBN-10 is weighted from 10 down to 2: 030640615 gives 130, and 2 more make 132, a
    // multiple of 11. The typed 3 does not fit.
    QTest::newRow("wrong ISBN-10 check digit")
        << "0306406153" << "The check digit of 0306406153 is wrong; it would be 2." << QStringList();
    QTest::newRow("without check digit") << "400638133393" << "" << one;
    QTest::newRow("right") << "4006381333931" << "" << one;
}

// A number that finds nothing because of its check digit says why.
void TestSearchWidget::wrongCheckDigitInTheStatusLine()
{
    QFETCH(QString, min);
    QFETCH(QString, hint);

    Host host({ &media });
    host.dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    host.dock->eanEdit->setText(min);
    QVERIFY(host.search());

    QCOMPARE(recordedLoads.size(), 1);
    // QTEST fetches the column "found" itself, which is why there is no QFETCH for it above.
    QTEST(titles(recordedLoads.first().model), "found");
    // The same text must be in the status bar and among the messages of the window; a right number
    // leaves both empty.
    QCOMPARE(host.window->statusBar()->currentMessage(), hint);
    QCOMPARE(host.errors(), hint.isEmpty() ? QStringList() : QStringList{ hint });
}

// Several persons are one term of the conditions, which the model joins with
// AND: the title still limits them. The login carries a quote, which the
// dock compares rather than puts into a statement.
void TestSearchWidget::severalPersonsStayOneCondition()
{
    // The process id keeps test runs that share a server from using the same account.
    const QString login = QStringLiteral("o'hara_%1").arg(QCoreApplication::applicationPid());
    // Account names cannot be bound as values, so the name goes into the statement text with its
    // quote doubled. The row in the user table below is bound and takes the plain name.
    const QString quoted = QString(login).replace(QLatin1Char('\''), QStringLiteral("''"));
    QVERIFY(cat.db->exec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'localhost'").arg(quoted)));
    QVERIFY(cat.db->exec(QStringLiteral("GRANT ALL PRIVILEGES ON `%1`.* TO '%2'@'localhost'")
                             .arg(cat.db->name(), quoted)));
    QSqlQuery insert(cat.db->admin());
    insert.prepare(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                  " VALUES (20, 'Hara', 'O', ?, '')"));
    insert.addBindValue(login);
    QVERIFY(insert.exec());
    // Both media fit one of the two persons and differ in the title. Without brackets the
    // conditions would read "title AND Alder OR Birch"; AND binds tighter, so "zzz Y" would slip
    // in through Birch.
    QVERIFY(cat.addMaterial(21, Book, QStringLiteral("abc X"), 20));
    QVERIFY(cat.addMaterial(22, Book, QStringLiteral("zzz Y"), 20));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (id, name, givenName) VALUES"
                                        " (3, 'Alder', 'Ann'), (4, 'Birch', 'Ben')")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId,"
                                        " materialPersonsRolesId) VALUES (21, 3, 1), (22, 4, 1)")));
    // The login has to change before the host is made, because the dock finds out on creation
    // which user is its own.
    cat.loginAs(login);

    {
        Host host({ &media });
        SearchWidget* dock = host.dock;
        // The own user is left out of the list. That it is missing here proves that the dock
        // recognised the login in spite of the quote.
        QCOMPARE(dock->userEdit->findText(QStringLiteral("Hara, O")), -1);
        dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
        dock->titleEdit->setText(QStringLiteral("abc"));
        dock->personEdit->setText(QStringLiteral("Alder; Birch"));
        dock->userEdit->setCurrentText(QStringLiteral("Own"));
        QVERIFY(host.search());
        QCOMPARE(recordedLoads.size(), 1);
        QCOMPARE(recordedLoads.first().user, 20);
        QCOMPARE(titles(recordedLoads.first().model), QStringList({ "abc X" }));
        QCOMPARE(host.tableRows(), 1);
    }
    // The host ended with the block above, so nothing of the dock still works under this login
    // when it is changed back and the account is dropped.
    cat.loginAs(QString());
    QVERIFY(cat.db->exec(QStringLiteral("DROP USER '%1'@'localhost'").arg(quoted)));
}

void TestSearchWidget::typeAllUsesTheGenericModel()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    // A page of details with input does not matter for "All".
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    dock->detailsBox->setChecked(true);
    dock->typeEdit->setCurrentText(QStringLiteral("All"));
    dock->titleEdit->setText(QStringLiteral("abc"));
    dock->userEdit->setCurrentText(QStringLiteral("Local"));
    QVERIFY(host.search());

    // The generic model is not made by the plug-in, so no load is recorded, and the model has to
    // be reached through the table and its proxy below.
    QVERIFY(recordedLoads.isEmpty());
    ResultSummary* table = host.table();
    QVERIFY(table);
    QCOMPARE(host.window->centralWidget(), static_cast<QWidget*>(table));
    QCOMPARE(host.tableRows(), 3);
    auto* view = table->findChild<QTableView*>(QStringLiteral("tableView"));
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
    QVERIFY(proxy);
    auto* model = qobject_cast<MediaModel*>(proxy->sourceModel());
    QVERIFY(model);
    // qobject_cast would accept a derived class such as RecordingModel too, so the class name is
    // compared.
    QCOMPARE(model->metaObject()->className(), "MediaModel");
    QCOMPARE(titles(model), QStringList({ "abc one", "abc two", "other abc" }));

    // The dock made the model, the table owns it: it outlives the dock.
    QPointer<MediaModel> guard = model;
    delete host.dock.data();
    QVERIFY(guard);
    // The thread went with the dock. The model must have let go of it, or it would hold a dangling
    // pointer while the table still shows its rows.
    QVERIFY(!guard->queryThread());
    QCOMPARE(host.tableRows(), 3);
    host.window.reset();
    QVERIFY(!guard);
}

void TestSearchWidget::rememberedState_data()
{
    // True where a real search stores the state first, false where the test writes the settings
    // itself, for values that the dock would not store, such as a type that no longer exists.
    QTest::addColumn<bool>("bySearch");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QString>("expectedType");
    QTest::addColumn<int>("expectedOrder");
    QTest::addColumn<QString>("expectedFocus");

    QTest::newRow("type, area and focus") << true << "Test Book" << "Own" << "personEdit" << "Test Book" << 3
                                          << "personEdit";
    QTest::newRow("user's area") << true << "All" << "Other, O" << "eanEdit" << "All" << 4 << "eanEdit";
    QTest::newRow("no field focused") << true << "Test Book" << "Local" << "" << "Test Book" << 2 << "";
    QTest::newRow("focus elsewhere ignored") << false << "Test Book" << "Local" << "genreEdit" << "Test Book" << 2
                                             << "";
    QTest::newRow("unknown type gives All") << false << "Gone" << "Default Order" << "titleEdit" << "All" << 0
                                            << "titleEdit";
    // An unknown area leaves the box without a current entry, whereas an unknown type above falls
    // back to "All".
    QTest::newRow("unknown area gives none") << false << "All" << "Nowhere" << "" << "All" << -1 << "";
    QTest::newRow("area matched with case") << false << "All" << "own" << "" << "All" << -1 << "";
}

void TestSearchWidget::rememberedState()
{
    QFETCH(bool, bySearch);
    QFETCH(QString, type);
    QFETCH(QString, order);
    QFETCH(QString, focused);
    QFETCH(QString, expectedType);
    QFETCH(int, expectedOrder);
    QFETCH(QString, expectedFocus);

    if (bySearch) {
        // This host ends with the branch, so the second host further down starts from the stored
        // settings alone.
        Host host({ &media });
        SearchWidget* dock = host.dock;
        dock->typeEdit->setCurrentText(type);
        dock->userEdit->setCurrentText(order);
        host.window->show();
        QApplication::setActiveWindow(host.window.get());
        QVERIFY(QTest::qWaitForWindowActive(host.window.get()));
        QLineEdit* field = dock->findChild<QLineEdit*>(focused);
        // Where the row names no field, the button takes the focus, so that it is not in a line
        // edit by chance.
        QWidget* focus = field ? static_cast<QWidget*>(field) : dock->searchButton;
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        // Two fields give conditions: the focus decides.
        dock->titleEdit->setText(QStringLiteral("abc"));
        dock->personEdit->setText(QStringLiteral("Miller"));
        // The slot is called by its name at run time. Renaming it would still compile, and the
        // missing table below would be the first sign.
        QMetaObject::invokeMethod(dock, "search");
        QVERIFY(flush(host.thread(), 3));
        QVERIFY(host.table());
    } else {
        QSettings settings;
        settings.beginGroup(QStringLiteral("SearchWidgetDefault"));
        settings.setValue(QStringLiteral("materialType"), type);
        settings.setValue(QStringLiteral("order"), order);
        settings.setValue(QStringLiteral("focused"), focused);
    }
    {
        // Both branches must leave the same three values behind, so the part below does not depend
        // on the way they were stored.
        QSettings settings;
        settings.beginGroup(QStringLiteral("SearchWidgetDefault"));
        QCOMPARE(settings.value(QStringLiteral("materialType")).toString(), type);
        QCOMPARE(settings.value(QStringLiteral("order")).toString(), order);
        QCOMPARE(settings.value(QStringLiteral("focused")).toString(), focused);
    }

    Host host({ &media });
    SearchWidget* dock = host.dock;
    QCOMPARE(dock->typeEdit->currentText(), expectedType);
    // The page of details has to come back together with its type. For the other types the stack
    // stays empty.
    QCOMPARE(dock->stackedWidget->count() == 1 && qobject_cast<TestPage*>(dock->stackedWidget->widget(0)),
             expectedType == QLatin1String("Test Book"));
    QCOMPARE(dock->userEdit->currentIndex(), expectedOrder);
    host.window->show();
    QApplication::setActiveWindow(host.window.get());
    QVERIFY(QTest::qWaitForWindowActive(host.window.get()));
    QLineEdit* expected = dock->findChild<QLineEdit*>(expectedFocus);
    if (expected)
        QTRY_VERIFY(expected->hasFocus());
    for (QLineEdit* field : { dock->titleEdit, dock->personEdit, dock->eanEdit, dock->genreEdit, dock->manuEdit,
                              dock->keywordEdit }) {
        if (field != expected)
            QVERIFY2(!field->hasFocus(), qPrintable(field->objectName()));
    }

    // A search without current area searches as the default order.
    if (expectedOrder == -1) {
        // The rows without a current area have the type "All", whose load is not recorded, so the
        // type is changed before the search.
        dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
        QVERIFY(host.search());
        QCOMPARE(recordedLoads.last().user, 0);
    }
}

void TestSearchWidget::searchesShareOneTable()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    dock->titleEdit->setText(QStringLiteral("abc"));
    QVERIFY(host.search());
    QPointer<ResultSummary> table = host.table();
    QVERIFY(table);
    QPointer<MediaModel> first = recordedLoads.last().model;
    QVERIFY(first);

    dock->titleEdit->setText(QStringLiteral("zzz"));
    dock->userEdit->setCurrentText(QStringLiteral("Local"));
    QVERIFY(host.search());
    // The table lets go of the first model when it gets the second, and the model is deleted by
    // the time the search has ended.
    QVERIFY(!first);
    QCOMPARE(host.window->findChildren<ResultSummary*>().size(), 1);
    QCOMPARE(host.table(), table.data());
    QCOMPARE(titles(recordedLoads.last().model), QStringList({ "zzz three" }));
    QCOMPARE(host.tableRows(), 1);

    // A closed table is made anew by the next search.
    host.window->setCentralWidgetByPass(nullptr);
    QVERIFY(!table);
    QVERIFY(host.search());
    QVERIFY(host.table());
    QCOMPARE(host.tableRows(), 1);
}

// The thread is shared: a new search queues behind a running statement of
// the model it replaces, whose rows must go nowhere.
void TestSearchWidget::replacedSearchDeliversNothing()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    QStringList delivered;
    // Listens to the thread itself and not to a model, so rows on their way to a deleted model
    // would be seen too. Records without a title, such as the answer of the sleep, are left out.
    connect(host.thread(), &VQueryThread::result, this,
            [&delivered](QObject*, const QVariant&, int, const QSqlRecord& record) {
                if (record.contains(QStringLiteral("title")))
                    delivered.append(record.value(QStringLiteral("title")).toString());
            });

    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    dock->titleEdit->setText(QStringLiteral("abc"));
    pauseNextLoad = true;
    // A plain click, since host.search() would wait until the sleep is over and there would be
    // nothing left to replace.
    dock->searchButton->click();
    QPointer<MediaModel> first = recordedLoads.last().model;
    // Waits until the server reports the sleep as running. Replacing the search earlier would only
    // test a queued statement. The comparison is with the whole text, so this query does not count
    // itself.
    QVERIFY(QTest::qWaitFor([&] { return cat.count(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                                  " WHERE DB = DATABASE() AND INFO = 'SELECT SLEEP(3)'")) == 1; },
                            5000));

    dock->titleEdit->setText(QStringLiteral("zzz"));
    dock->userEdit->setCurrentText(QStringLiteral("Local"));
    QVERIFY(host.search());
    QVERIFY(!first);
    QCOMPARE(titles(recordedLoads.last().model), QStringList({ "zzz three" }));
    // The first search would have delivered "abc one" and "abc two"; none of its rows may appear,
    // not even ahead of those of the second.
    QCOMPARE(delivered, QStringList({ "zzz three" }));
}

void TestSearchWidget::keywordLoadOfDeletedModel()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    dock->keywordEdit->setText(QStringLiteral("JAZZ"));
    QVERIFY(host.search());
    QPointer<MediaModel> first = recordedLoads.last().model;
    QCOMPARE(titles(first), QStringList({ "abc one" }));
    Medium* medium = first->mediumFromIndex(first->index(0, 0));

    // Created after the first search, so its rows are not in the spy.
    QSignalSpy rows(host.thread(), &VQueryThread::result);
    QObject marker;
    // Occupies the thread for a second, so that the keyword statement is still queued when the
    // next search deletes the model and its medium. The marker merely stands in as the one who
    // asks.
    host.thread()->execQuery(&marker, QStringLiteral("busy"), QStringLiteral("SELECT SLEEP(1)"));
    QVERIFY(medium->loadKeywords());
    dock->keywordEdit->clear();
    dock->titleEdit->setText(QStringLiteral("zzz"));
    dock->userEdit->setCurrentText(QStringLiteral("Local"));
    QVERIFY(host.search());
    QVERIFY(!first);

    for (const QList<QVariant>& row : rows)
        QVERIFY2(row.at(1).toString() != QLatin1String("loadKeywords"), "a keyword row of a deleted medium arrived");
    QCOMPARE(titles(recordedLoads.last().model), QStringList({ "zzz three" }));
}

void TestSearchWidget::destroyedDuringStatement()
{
    Host host({ &media });
    SearchWidget* dock = host.dock;
    // Taken now, because host.thread() cannot be called once the dock is deleted.
    QPointer<VQueryThread> thread = host.thread();
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    dock->titleEdit->setText(QStringLiteral("abc"));
    pauseNextLoad = true;
    // From before the statement starts, so that only an abort ends it in time.
    QElapsedTimer clock;
    clock.start();
    dock->searchButton->click();
    QPointer<MediaModel> model = recordedLoads.last().model;
    // The dock may only go once the statement is really running on the server; before that there
    // would be nothing to abort.
    QVERIFY(QTest::qWaitFor([&] { return cat.count(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                                                                  " WHERE DB = DATABASE() AND INFO = 'SELECT SLEEP(3)'")) == 1; },
                            5000));

    delete host.dock.data();
    // The statement was aborted, not waited for.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!thread);

    // The table keeps its model, which no longer names the thread.
    QVERIFY(model);
    QVERIFY(!model->queryThread());
    // The table belongs to the window, so it and its model survive the dock and go when the window
    // is reset below.
    QCOMPARE(host.table()->parentWidget(), static_cast<QWidget*>(host.window.get()));
    host.window.reset();
    QVERIFY(!model);
}

void TestSearchWidget::searchPlugins_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("unloadAlpha");
    // Names of the shops that must be asked, in this order. Each shop asked also adds one row to
    // the table, so the length of the list is the expected row count.
    QTest::addColumn<QStringList>("asked");

    QTest::newRow("all asks every shop") << 0 << false << QStringList({ "Alpha", "Beta" });
    QTest::newRow("wishes ask none") << 1 << false << QStringList();
    QTest::newRow("unloaded shop is not asked") << 0 << true << QStringList({ "Beta" });
}

void TestSearchWidget::searchPlugins()
{
    QFETCH(int, status);
    QFETCH(bool, unloadAlpha);
    QFETCH(QStringList, asked);

    // Guarded, because one row deletes this plug-in before the search.
    QPointer<SearchPlugin> alpha = Catalogue::searchPlugin(QStringLiteral("alpha"));
    SearchPlugin* beta = Catalogue::searchPlugin(QStringLiteral("beta"));
    QVERIFY(alpha && beta);

    Host host({ &media }, { alpha, beta });
    SearchWidget* dock = host.dock;
    dock->typeEdit->setCurrentText(QStringLiteral("Test Book"));
    // Nothing local: the cascade reaches the shops.
    dock->titleEdit->setText(QStringLiteral("nowhere"));
    dock->statusEdit->setCurrentIndex(status);
    if (unloadAlpha) {
        // Deleted after the dock received its list of plug-ins. The dock has to notice this by
        // itself and pass on the one that is left.
        delete alpha.data();
        QVERIFY(!alpha);
    }
    QVERIFY(host.search());
    // Also 2 in the row for wishes: the dock hands the shops over regardless of the status, and
    // they are left out later, during the load.
    QCOMPARE(recordedLoads.last().plugins.size(), unloadAlpha ? 1 : 2);
    // Retried, since a shop may answer after the statements of the dock's thread are done.
    QTRY_COMPARE(Catalogue::searchLog(), asked);
    QTRY_COMPARE(host.tableRows(), asked.size());
}

// Makes the application object with widget support and runs the tests. The include below is needed
// because classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestSearchWidget)
#include "tst_searchwidget.moc"
