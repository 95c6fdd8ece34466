/*
 * Runs Qt Test checks on MediaModel, its book variant from the test plugin and the material type
 * delegate, against a catalogue database that the tests share. The catalogue is set up once, reset
 * before each test and torn down at the end, so a test starts by writing the materials it needs.
 * Tests that search or load through a query thread start the thread, build the model on it and let
 * the model go before they stop the thread. Results are judged from outside: signal spies, Qt's
 * model tester, real views, painted pixels and rows read back from the tables.
 */
#include <mediamodelfixture.h>

#include "editor/delegatematerialtypes.h"
#include "widgets/delegateuser.h"
#include "model/mediamodel.h"
#include "model/medium.h"

#include <dialoganswerer.h>
#include <listedmedia.h>
#include <paintedcells.h>
#include <sessionstatus.h>

#include <vdelegateforeignkey.h>
#include <vsqldatabase.h>
#include <hangbound.h>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QHeaderView>
#include <QSqlQuery>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSignalSpy>
#include <QTableView>

using namespace MediaTest;

namespace {

// Without an argument the model has no query thread. It is made without a parent, so the caller
// owns it; the tests here hold it in a unique_ptr.
MediaModel* genericModel(VQueryThread* thread = nullptr)
{
    return new MediaModel(thread, nullptr);
}

// Returns a medium with no id and no owner. Pass it to a model, which then owns it, or delete it;
// once a model has let it go, deleting it is the test's task again.
Medium* titled(const QString& title)
{
    Medium* medium = new Medium;
    medium->setTitle(title);
    return medium;
}

}

// Qt Test runs the private slots in the order they are declared, apart from initTestCase,
// cleanupTestCase and init, which it calls around them. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row, with init before each row.
class TestMediaModel : public QObject
{
    Q_OBJECT

private:
    // One catalogue for the whole run: what a test writes stays until the next init resets it.
    Catalogue cat;

    // Gives null when the plugin is not loaded. The model has no query thread, and the caller owns
    // it.
    MediaModel* bookModel()
    {
        MediaPlugin* plugin = Catalogue::mediaPlugin();
        return plugin ? plugin->newModel(QStringLiteral("testbook"), nullptr) : nullptr;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void mediumSignalsReachTheModel();
    void columnsWithoutRows();
    void typedModelLooksItsTypeUpWhenItSearches();
    void headers();
    void modelTesterDuringChanges();
    void searchRowsShowTheirLists();
    void roles();
    void removalMarks();
    void removeKeepsSelectionOnItsMedium();
    void createNewModelKeepsTheClass();
    void addMediumById();
    void loadChildsOnAThreadedModel();
    void loadChildsFailures();
    void storeAsChildren();
    void configureView();
    void materialTypeNames_data();
    void materialTypeNames();
    void materialTypePainting();
    void newSpecialMedium_data();
    void newSpecialMedium();
    void newSpecialMediumAsksForTheType();
};

void TestMediaModel::initTestCase()
{
    // A signal spy can only record arguments whose types the meta type system knows;
    // layoutChanged, spied on in addMediumById, carries these two.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    cat.setUp(QStringLiteral("mediamodel"));
    // A failing check returns only from the function it stands in, so a failure within setUp would
    // not stop this one. Asking for the test's state does; Qt Test then skips the test functions.
    if (QTest::currentTestFailed())
        return;
    // Checked once here because several tests use the plugin without looking for null.
    QVERIFY(Catalogue::mediaPlugin());
}

void TestMediaModel::cleanupTestCase()
{
    cat.tearDown();
}

// Runs before each data row as well, so a row that deletes material types leaves nothing for the
// next one to trip over.
void TestMediaModel::init()
{
    cat.reset();
}

// An empty result table still has the columns of its medium class.
// What a medium of the model reports reaches the model's own signals once:
// its messages, its status widgets and its changes.
// What reaches a medium from its editors, dialogs and lists, and its own
// changes, reach every model that lists it, once each, and no model that
// let it go.
void TestMediaModel::mediumSignalsReachTheModel()
{
    std::unique_ptr<MediaModel> model(genericModel());
    Medium* medium = model->addEmptyMedium();
    QVERIFY(medium);
    std::unique_ptr<MediaModel> other(genericModel());
    QVERIFY(other->addMedium(medium));
    // The first model owns the medium: the other lets it go first, also
    // when a check below fails.
    struct Release
    {
        MediaModel* model;
        Medium* medium;
        // Locals are destroyed in reverse order, so this runs while both models still exist. The
        // struct must therefore stay declared after them.
        ~Release() { model->removeMedium(medium); }
    } release{ other.get(), medium };
    // Listed twice by one model: still told once.
    model->connectMedium(medium);
    // Lists the medium and drops it again. Its spies must stay empty below, which shows that
    // removal also ends the connections.
    std::unique_ptr<MediaModel> left(genericModel());
    QVERIFY(left->addMedium(medium));
    QVERIFY(left->removeMedium(medium));

    // Spies on one model's signals. They are created after the adding and removing above, so the
    // counts hold only what the medium reports from here on.
    struct Heard
    {
        explicit Heard(MediaModel* model)
            : errors(model, &VAbstractItemModel::error)
            , warnings(model, &VAbstractItemModel::warning)
            , informations(model, &VAbstractItemModel::information)
            , widgets(model, &MediaModel::showStatusWidget)
            , changes(model, &QAbstractItemModel::dataChanged)
        {
        }
        QSignalSpy errors;
        QSignalSpy warnings;
        QSignalSpy informations;
        QSignalSpy widgets;
        QSignalSpy changes;
    };
    Heard heard(model.get());
    Heard heardByOther(other.get());
    Heard heardByLeft(left.get());
    // Listens to the medium itself, to show that forwarding to the models does not replace its own
    // signal.
    QSignalSpy ownErrors(medium, &VObject::error);

    // As an editor or a list connected by pass tells it.
    medium->errorByPass(QStringLiteral("e"));
    medium->warningByPass(QStringLiteral("w"));
    medium->informationByPass(QStringLiteral("i"));
    QWidget widget;
    medium->showStatusWidgetByPass(&widget);
    medium->setTitle(QStringLiteral("Changed"));

    for (Heard* each : { &heard, &heardByOther }) {
        QCOMPARE(each->errors.count(), 1);
        QCOMPARE(each->errors.first().first().toString(), QStringLiteral("e"));
        QCOMPARE(each->warnings.count(), 1);
        QCOMPARE(each->warnings.first().first().toString(), QStringLiteral("w"));
        QCOMPARE(each->informations.count(), 1);
        QCOMPARE(each->widgets.count(), 1);
        QCOMPARE(each->widgets.first().first().value<QWidget*>(), &widget);
        // How many change notices a new title causes is left open; the last one must name row 0,
        // where the medium stands in both models.
        QVERIFY(!each->changes.isEmpty());
        QCOMPARE(each->changes.last().first().value<QModelIndex>().row(), 0);
    }
    // The medium's own signal still goes out for whoever else listens.
    QCOMPARE(ownErrors.count(), 1);
    QVERIFY(heardByLeft.errors.isEmpty());
    QVERIFY(heardByLeft.changes.isEmpty());
}

// The columns come from the model's class, not from its rows: 11 for the generic model, and a
// twelfth, Pages at index 11, for the book model.
void TestMediaModel::columnsWithoutRows()
{
    std::unique_ptr<MediaModel> generic(genericModel());
    QCOMPARE(generic->columnCount(), 11);
    QCOMPARE(generic->rowCount(), 0);
    QVERIFY(!generic->hasChildren());
    // With no rows even the first cell is out of range, although the columns exist.
    QVERIFY(!generic->index(0, 0).isValid());
    QCOMPARE(generic->group(), QStringLiteral("Model"));

    std::unique_ptr<MediaModel> books(bookModel());
    QVERIFY(books);
    QCOMPARE(books->columnCount(), 12);
    QCOMPARE(books->headerData(11, Qt::Horizontal).toString(), QStringLiteral("Pages"));
    QCOMPARE(books->name(), QStringLiteral("Test BookModel"));
    QCOMPARE(books->group(), QStringLiteral("testbookModel"));
    // The mixed model shows every medium with the base columns.
    generic->addMedium(Catalogue::mediaPlugin()->newMedium(QStringLiteral("testbook"), nullptr));
    QCOMPARE(generic->columnCount(), 11);
    QVERIFY(generic->mediumFromIndex(generic->index(0, 0))->compatibilityMode());
    // The generic model's columns run from 0 to 10. Index 11 would be the book's Pages column,
    // which the compatibility mode set on the added medium keeps out of the mixed table.
    QVERIFY(!generic->index(0, 11).isValid());
    QVERIFY(generic->index(0, 10).isValid());
}

// Vertical headers count from 1, so section 4 reads 5. Horizontal ones give their text for the
// display and edit roles; other roles and sections outside 0 to 10 give an invalid value.
void TestMediaModel::headers()
{
    std::unique_ptr<MediaModel> model(genericModel());
    QCOMPARE(model->headerData(4, Qt::Vertical).toInt(), 5);
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Title"));
    QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::EditRole).toString(), QStringLiteral("Source"));
    QVERIFY(!model->headerData(11, Qt::Horizontal).isValid());
    QVERIFY(!model->headerData(-1, Qt::Horizontal).isValid());
    QVERIFY(!model->headerData(4, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

void TestMediaModel::modelTesterDuringChanges()
{
    std::unique_ptr<MediaModel> model(genericModel());
    // The tester follows the model's signals from here on and turns an inconsistent notice, such
    // as a row change that was not announced, into a test failure.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    for (const char* title : { "A", "B", "C", "D" })
        QVERIFY(model->addMedium(titled(QLatin1String(title))));
    Medium* second = model->mediumFromIndex(model->index(1, 0));
    second->setTitle(QStringLiteral("Bee"));
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().at(0).toModelIndex(), model->index(1, 0));
    // A change of the medium is told for its whole row, from column 0 to the last, since the model
    // does not say which field changed.
    QCOMPARE(changes.last().at(1).toModelIndex(), model->index(1, model->columnCount() - 1));
    QVERIFY(model->setData(model->index(2, 4), QStringLiteral("Sea")));
    QVERIFY(model->markForRemoval(model->index(3, 2)));
    QVERIFY(model->removeMedium(second));
    // The removal handed the medium back, so the model no longer deletes it.
    delete second;
    Medium* empty = model->addEmptyMedium();
    QVERIFY(empty);
    // Four rows less the removed one leave 0 to 2, so the empty medium is appended as row 3.
    QCOMPARE(model->indexFromMedium(empty), model->index(3, 0));
    QVERIFY(model->clear());
    QCOMPARE(model->rowCount(), 0);
}

// A search's rows get their persons and numbers after they are shown: every
// cell a view painted at the model's notices is what the model holds once
// all has come, two authors included.
void TestMediaModel::searchRowsShowTheirLists()
{
    SorvTest::ListedMedia listed;
    listed.type = QStringLiteral("testbook");
    listed.owner = Me;
    QString error;
    QVERIFY2(listed.write(*cat.db, error), qPrintable(error));
    VQueryThread* thread = startedThread();
    {
        // The inner block ends the model, the tester and the painter before stopThread below; a
        // model must not outlive the thread it queries through.
        std::unique_ptr<MediaModel> model(genericModel(thread));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Has to watch the model before the load starts, or the cells shown first would be missed.
        SorvTest::PaintedCells painted(model.get());
        QVERIFY(model->load({}, {}, 0, nullptr));
        // The model checker and the sanitizers slow this search.
        QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(60000)));
        // The links, then the persons' names and the numbers' types.
        QVERIFY(flush(thread, 3));
        QCOMPARE(model->rowCount(), listed.count);
        // Finished queries still have to be delivered and repainted through the event loop, so the
        // check is repeated until no cell is stale or the time is up.
        QTRY_VERIFY2_WITH_TIMEOUT(painted.staleCells().isEmpty(), qPrintable(painted.staleCells().join(QLatin1Char('\n'))),
                                  SorvTest::hangBound(5000));
        // Rows count from 0 and the listed media from 1: row 1 is medium 2, whose number ends in 2
        // and whose authors are persons(2).
        QCOMPARE(painted.painted(1, QStringLiteral("Persons")), SorvTest::ListedMedia::persons(2));
        QCOMPARE(painted.painted(1, QStringLiteral("MIN")), QStringLiteral("EAN: 4000000000002"));
        // Told together, not one notice per field.
        QVERIFY2(painted.dataNotices() < listed.count, qPrintable(QString::number(painted.dataNotices())));
    }
    stopThread(thread);
}

// Display and edit role give the same text. Writing works through the edit role alone, the default
// of setData; a write to the display role is refused and leaves the medium as it was.
void TestMediaModel::roles()
{
    std::unique_ptr<MediaModel> model(genericModel());
    Medium* medium = titled(QStringLiteral("Title"));
    model->addMedium(medium);
    const QModelIndex title = model->index(0, 4);
    QCOMPARE(model->data(title).toString(), QStringLiteral("Title"));
    QCOMPARE(model->data(title, Qt::EditRole).toString(), QStringLiteral("Title"));
    QVERIFY(!model->data(title, Qt::ToolTipRole).isValid());
    QVERIFY(!model->setData(title, QStringLiteral("Other"), Qt::DisplayRole));
    QCOMPARE(medium->title(), QStringLiteral("Title"));
    QVERIFY(model->setData(title, QStringLiteral("Other")));
    QCOMPARE(medium->title(), QStringLiteral("Other"));
    // Cells are selectable but not editable, so a view opens no editor on them, while setData from
    // code still works.
    QVERIFY(!(model->flags(title) & Qt::ItemIsEditable));
    QVERIFY(model->flags(title) & Qt::ItemIsSelectable);
    QVERIFY(!model->setData(QModelIndex(), QStringLiteral("x")));
    QVERIFY(!model->mediumFromIndex(QModelIndex()));
    // The cast names the overload that takes a medium, as addMedium also accepts an id.
    QVERIFY(!model->addMedium(static_cast<Medium*>(nullptr)));
    QVERIFY(!model->indexFromMedium(nullptr).isValid());
    // The model is a flat table: a valid cell has no rows beneath it.
    QCOMPARE(model->rowCount(model->index(0, 0)), 0);
    QVERIFY(!model->hasChildren(model->index(0, 0)));
}

// Marking does not take the row out. The medium stays listed and its text turns grey, while an
// unmarked one gives no foreground, so the view keeps its own text colour. Marked media leave the
// model when it is stored, as storeAsChildren shows.
void TestMediaModel::removalMarks()
{
    std::unique_ptr<MediaModel> model(genericModel());
    model->addMedium(titled(QStringLiteral("Kept")));
    QVERIFY(!model->markForRemoval(QModelIndex()));
    QVERIFY(!model->mediumFromIndex(model->index(0, 0))->markForRemovel());
    QVERIFY(!model->data(model->index(0, 4), Qt::ForegroundRole).isValid());
    QVERIFY(model->markForRemoval(model->index(0, 4)));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, 4), Qt::ForegroundRole).value<QBrush>().color(), QColor(200, 200, 200));
}

// Views follow a row taken out: the selection stays on its medium.
void TestMediaModel::removeKeepsSelectionOnItsMedium()
{
    std::unique_ptr<MediaModel> model(genericModel());
    for (const char* title : { "0", "1", "2", "3" })
        model->addMedium(titled(QLatin1String(title)));
    QTableView view;
    view.setModel(model.get());
    // Kept as a pointer because the row number changes below: with row 1 taken out, the medium of
    // row 3 moves to row 2.
    Medium* selected = model->mediumFromIndex(model->index(3, 0));
    view.selectionModel()->setCurrentIndex(model->index(3, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Medium* taken = model->mediumFromIndex(model->index(1, 0));
    QVERIFY(model->removeMedium(model->index(1, 0)));
    // The medium is no longer listed, so a second removal fails instead of taking out another row.
    QVERIFY(!model->removeMedium(taken));
    delete taken;
    QCOMPARE(view.model()->rowCount(), 3);
    QCOMPARE(view.verticalHeader()->count(), 3);
    QCOMPARE(view.selectionModel()->currentIndex().row(), 2);
    QCOMPARE(model->mediumFromIndex(view.selectionModel()->currentIndex()), selected);
    QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
}

// A model of one type, and its media, cost no statement until the model
// searches (the child models of a search's media never do); its search still
// finds only media of its type.
void TestMediaModel::typedModelLooksItsTypeUpWhenItSearches()
{
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Typed book"), Me));
    QVERIFY(cat.addMaterial(2, Track, QStringLiteral("Typed track"), Me));
    VSqlDatabase db = VSqlDatabase::database();
    QVERIFY(db.isOpen() || db.open());
    // Com_stmt_execute counts the prepared statements executed in this database session, so the
    // difference between two readings shows what the code in between cost on this connection.
    auto executed = [&db] { return SorvTest::sessionStatus(db, QStringLiteral("Com_stmt_execute")); };
    const int before = executed();
    VQueryThread* thread = startedThread();
    std::unique_ptr<MediaModel> model(Catalogue::mediaPlugin()->newModel(QStringLiteral("testbook"), thread));
    QVERIFY(model);
    // Making a medium is part of the measured stretch: it must not look up its type in the
    // database either.
    std::unique_ptr<Medium> book(model->newMedium());
    QCOMPARE(executed() - before, 0);

    // The pattern matches the book and the track alike, so the single row found below can only
    // come from the model's own limit to its type.
    QVERIFY(model->load({ constraint(QStringLiteral("title LIKE ?"), { "Typed%" }) }, {}, -1, nullptr));
    QVERIFY(QTest::qWaitFor([&] { return !model->isLoading(); }, SorvTest::hangBound(15000)));
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->mediumFromIndex(model->index(0, 0))->title(), QStringLiteral("Typed book"));
    // The model is let go by hand here, as it has no inner block and its thread is stopped next.
    model.reset();
    stopThread(thread);
}

// The copy has the same class, and with it the same columns, but neither query thread nor parent.
// The caller owns it and has to supply a thread if it is to search in one.
void TestMediaModel::createNewModelKeepsTheClass()
{
    std::unique_ptr<MediaModel> generic(genericModel());
    std::unique_ptr<MediaModel> fresh(generic->createNewModel());
    QCOMPARE(fresh->metaObject()->className(), "MediaModel");
    QVERIFY(!fresh->queryThread());
    QVERIFY(!fresh->QObject::parent());

    std::unique_ptr<MediaModel> books(bookModel());
    std::unique_ptr<MediaModel> freshBooks(books->createNewModel());
    QCOMPARE(freshBooks->metaObject()->className(), "TestBookModel");
    QCOMPARE(freshBooks->columnCount(), 12);
}

void TestMediaModel::addMediumById()
{
    QVERIFY(cat.addMaterial(5, Book, QStringLiteral("Stored"), Me));
    VQueryThread* thread = startedThread();
    {
        // On a model with a query thread the medium is still loaded at once.
        std::unique_ptr<MediaModel> model(genericModel(thread));
        // Counts the layout notices of both calls below, the found id 5 and the missing id 99. The
        // total of three changes if addMedium announces itself more or less often.
        QSignalSpy layouts(model.get(), &QAbstractItemModel::layoutChanged);
        QVERIFY(model->addMedium(5u));
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->mediumFromIndex(model->index(0, 0))->title(), QStringLiteral("Stored"));
        // An unknown id is refused and must leave no empty row behind.
        QVERIFY(!model->addMedium(99u));
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(layouts.count(), 3);
    }
    stopThread(thread);
}

// The children of a medium on a model that has a query thread: every link is
// loaded, not only the first.
void TestMediaModel::loadChildsOnAThreadedModel()
{
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Disc"), Me));
    QVERIFY(cat.addMaterial(2, Track, QStringLiteral("Track one"), Me));
    QVERIFY(cat.addMaterial(3, Track, QStringLiteral("Track two"), Me));
    QVERIFY(cat.addMaterial(4, Track, QStringLiteral("Track three"), Me));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (id, materialsId, hasMaterialsId)"
                                        " VALUES (11, 1, 2), (12, 1, 3), (13, 1, 4)")));
    VQueryThread* thread = startedThread();
    {
        Medium parent;
        // The id is all that loadChilds needs from the parent; the object itself was never loaded.
        parent.setId(1);
        std::unique_ptr<MediaModel> tracks(genericModel(thread));
        QSignalSpy errors(tracks.get(), &VAbstractItemModel::error);
        QVERIFY(tracks->loadChilds(&parent));
        // Read straight after the call, without waiting: the children are in the model when
        // loadChilds returns, even with a query thread.
        QCOMPARE(tracks->rowCount(), 3);
        QStringList titles;
        QList<unsigned> links;
        for (int row = 0; row < 3; ++row) {
            Medium* child = tracks->mediumFromIndex(tracks->index(row, 0));
            titles.append(child->title());
            links.append(child->materialHasMaterialsId());
            // Children take over the model's query thread, so their own later loading runs there
            // too.
            QCOMPARE(child->queryThread(), thread);
        }
        QCOMPARE(titles, QStringList({ "Track one", "Track two", "Track three" }));
        // Each child remembers the id of the link row that brought it in, not just its own id:
        // track 2 came by link 11, track 3 by 12 and track 4 by 13.
        QCOMPARE(links, QList<unsigned>({ 11, 12, 13 }));
        // Lets work still queued on the thread finish first, so that an error arriving late is
        // counted as well.
        QVERIFY(flush(thread, 2));
        QCOMPARE(errors.count(), 0);
    }
    stopThread(thread);
}

void TestMediaModel::loadChildsFailures()
{
    std::unique_ptr<MediaModel> model(genericModel());
    QVERIFY(!model->loadChilds(nullptr));
    // A medium without an id has no links to follow, so the load is refused just as it is for
    // null.
    Medium unstored;
    QVERIFY(!model->loadChilds(&unstored));

    // A link to a medium that is not there stops the load.
    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Disc"), Me));
    QVERIFY(cat.addMaterial(2, Track, QStringLiteral("Track"), Me));
    // The link to medium 98, which does not exist, can only be inserted while the key checks are
    // off. They are switched on again directly afterwards, as the connection is shared with later
    // tests.
    QVERIFY(cat.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=0")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmaterials (id, materialsId, hasMaterialsId)"
                                        " VALUES (21, 1, 98), (22, 1, 2)")));
    QVERIFY(cat.db->exec(QStringLiteral("SET FOREIGN_KEY_CHECKS=1")));
    Medium parent;
    parent.setId(1);
    QVERIFY(!model->loadChilds(&parent));
    // The load failed but the model is not empty: one row is there. A caller must not take false
    // to mean that nothing was added.
    QCOMPARE(model->rowCount(), 1);
}

void TestMediaModel::storeAsChildren()
{
    std::unique_ptr<MediaModel> model(genericModel());
    // No parent counts as success, whereas a parent that has no id yet, tried below, is an error.
    QVERIFY(model->store(nullptr));

    QVERIFY(cat.addMaterial(1, Book, QStringLiteral("Disc"), Me));
    QVERIFY(cat.addMaterial(2, Track, QStringLiteral("Track"), Me));
    Medium parent;
    parent.setId(1);
    Medium* child = titled(QStringLiteral("Track"));
    child->setId(2);
    Medium* dropped = titled(QStringLiteral("Never stored"));
    // Marked before it was ever stored: storing must neither write it nor link it, only take it
    // out of the model.
    dropped->setMarkForRemovel();
    model->addMedium(child);
    model->addMedium(dropped);
    Medium unstored;
    QVERIFY(!model->store(&unstored));

    QSignalSpy status(model.get(), &MediaModel::showStatusWidget);
    QVERIFY(model->store(&parent));
    QCOMPARE(status.count(), 1);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->mediumFromIndex(model->index(0, 0)), child);
    // Storing removed the medium from the model without deleting it, so the test does.
    delete dropped;
    QCOMPARE(cat.db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasmaterials"
                                           " WHERE materialsId=1 AND hasMaterialsId=2")).toInt(), 1);
    // Storing also writes the new link's id back into the child.
    QVERIFY(child->materialHasMaterialsId() != 0);
}

void TestMediaModel::configureView()
{
    std::unique_ptr<MediaModel> model(genericModel());
    model->addMedium(titled(QStringLiteral("A title")));
    QTableView view;
    // A fixed width, because the title column's expected width is worked out from 900 below.
    view.resize(900, 300);
    model->configureView(&view);
    QCOMPARE(view.model(), model.get());
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(qobject_cast<DelegateMaterialTypes*>(view.itemDelegateForColumn(1)));
    QVERIFY(qobject_cast<VDelegateForeignKey*>(view.itemDelegateForColumn(8)));
    QVERIFY(qobject_cast<DelegateUser*>(view.itemDelegateForColumn(10)));
    // The delegate belongs to the view and goes with it, not with the model.
    QCOMPARE(view.itemDelegateForColumn(1)->parent(), &view);
    QList<int> hidden;
    for (int col = 0; col < model->columnCount(); ++col) {
        if (view.isColumnHidden(col))
            hidden.append(col);
    }
    // Column 8 has a delegate although it is hidden, so it displays properly if a user of the view
    // shows it.
    QCOMPARE(hidden, QList<int>({ 6, 7, 8, 9 }));
    // The title takes what the other shown columns leave.
    int others = 0;
    for (int col : { 0, 1, 2, 3, 5, 10 })
        others += view.columnWidth(col);
    // If the others take 600, 300 is left, more than 150, and the title gets 250. If they take
    // 800, only 100 is left and the title gets the fixed 100.
    QCOMPARE(view.columnWidth(4), 900 - others > 150 ? 900 - others - 50 : 100);
    // Another model's view is left its model.
    std::unique_ptr<MediaModel> second(genericModel());
    second->configureView(&view);
    QCOMPARE(view.model(), model.get());
}

void TestMediaModel::materialTypeNames_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("known id") << QString() << 1u << "Test Book";
    // The spelling is the text the delegate returns, so the two have to be changed together.
    QTest::newRow("unknown id") << QString() << 99u << "Unkown";
    QTest::newRow("0 without rowless type") << QString() << 0u << "Unkown";
    // Id 0 stands for a type that has no row in the table. Once the row of testtrack is deleted, 0
    // shows that type's name; while both types have rows, it names nothing.
    QTest::newRow("0 is a rowless type") << "DELETE FROM sorvanite_materialtypes WHERE name='testtrack'" << 0u
                                         << "Test Track";
    QTest::newRow("empty table") << "DELETE FROM sorvanite_materialtypes" << 1u << "Unkown";
}

void TestMediaModel::materialTypeNames()
{
    QFETCH(QString, setup);
    QFETCH(unsigned, id);
    QFETCH(QString, name);
    if (!setup.isEmpty())
        QVERIFY(cat.db->exec(setup));
    // Created after the setup statement, so that it can only see the changed table.
    DelegateMaterialTypes delegate;
    QCOMPARE(delegate.displayName(id), name);
}

// The cell is painted with the name on the background of its state.
void TestMediaModel::materialTypePainting()
{
    std::unique_ptr<MediaModel> model(genericModel());
    Medium* medium = titled(QStringLiteral("Book"));
    medium->setType(1u, false);
    model->addMedium(medium);
    DelegateMaterialTypes delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 20);
    option.palette.setBrush(QPalette::Base, Qt::white);
    option.palette.setBrush(QPalette::AlternateBase, Qt::yellow);
    option.palette.setBrush(QPalette::Highlight, Qt::blue);
    option.palette.setColor(QPalette::Text, Qt::black);
    option.palette.setColor(QPalette::HighlightedText, Qt::white);

    // Paints the cell onto a red image and returns the pixel near its corner, where the background
    // shows. None of the expected colours is red, so an unpainted cell fails.
    auto corner = [&](const QStyleOptionViewItem& opt) {
        QImage image(120, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        delegate.paint(&painter, opt, model->index(0, 1));
        painter.end();
        return QColor(image.pixel(1, 1));
    };
    QCOMPARE(corner(option), QColor(Qt::white));
    QStyleOptionViewItem alternate = option;
    alternate.features |= QStyleOptionViewItem::Alternate;
    QCOMPARE(corner(alternate), QColor(Qt::yellow));
    // Copied from the plain option, not from the alternate one, so each state is tested by itself.
    QStyleOptionViewItem selected = option;
    selected.state |= QStyle::State_Selected;
    QCOMPARE(corner(selected), QColor(Qt::blue));
}

void TestMediaModel::newSpecialMedium_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("className");
    QTest::newRow("known name") << false << "Test Track" << "TestTrack";
    QTest::newRow("unknown name") << false << "Vinyl" << QString();
    QTest::newRow("no medium for it") << false << "Broken" << QString();
    // A typed model makes media of its own type whatever name is asked for: Test Track still gives
    // a TestBook.
    QTest::newRow("typed model") << true << "Test Track" << "TestBook";
}

void TestMediaModel::newSpecialMedium()
{
    QFETCH(bool, typed);
    QFETCH(QString, type);
    QFETCH(QString, className);
    std::unique_ptr<MediaModel> model(typed ? bookModel() : genericModel());
    std::unique_ptr<Medium> medium(model->newSpecialMedium(type));
    // No medium is turned into an empty name, which is what the rows that expect a failure hold.
    QCOMPARE(medium ? QString::fromLatin1(medium->metaObject()->className()) : QString(), className);
    // The new medium is only returned, not listed, so the caller owns it until it is added to a
    // model.
    QCOMPARE(model->rowCount(), 0);
    if (medium && !typed)
        QVERIFY(medium->compatibilityMode());
}

void TestMediaModel::newSpecialMediumAsksForTheType()
{
    std::unique_ptr<MediaModel> model(genericModel());
    SorvTest::DialogAnswerer answerer;
    QStringList offered;
    // Has to be set before newSpecialMedium is called, since that call does not return until its
    // dialog is answered.
    answerer.answerWith([&](QWidget* dialog) {
        QInputDialog* input = qobject_cast<QInputDialog*>(dialog);
        QVERIFY(input);
        offered = input->comboBoxItems();
        // The dialog opens with the first of the offered names chosen, so the test has to pick
        // another one to show that the choice counts.
        QCOMPARE(input->textValue(), QStringLiteral("Broken"));
        input->setTextValue(QStringLiteral("Test Book"));
        input->accept();
    });
    std::unique_ptr<Medium> medium(model->newSpecialMedium(QString()));
    QCOMPARE(offered, QStringList({ "Broken", "Test Book", "Test Track" }));
    QVERIFY(medium);
    QCOMPARE(medium->metaObject()->className(), "TestBook");

    // A cancelled dialog gives no medium.
    answerer.reject();
    QVERIFY(!model->newSpecialMedium(QString()));
    QCOMPARE(answerer.answered().size(), 2);
    QCOMPARE(answerer.answered().at(0).title, QStringLiteral("Select the type of the new medium"));
}

// Starts the tests within an application object, which the views and dialogs need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMediaModel)
#include "tst_mediamodel.moc"
