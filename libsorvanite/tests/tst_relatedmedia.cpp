/*
 * Drives the child and parent lists of a medium's editor as a user would and checks them against a
 * scratch catalogue in a database. Before a test runs, init() rewrites the same media and links;
 * the test then loads a medium by id, hands it to a widget and compares titles, button states and
 * link rows. Adding or removing in the child widget touches only the medium's child model, and the
 * link rows follow when the medium itself is stored. The parent list is looked up from the
 * database and writes nothing.
 */
#include "tst_relatedmediafixture.h"

#include "dialoganswerer.h"

#include "editor/addmedium.h"
#include "editor/mediumchildswidget.h"
#include "editor/mediumparentswidget.h"
#include "model/mediamodel.h"
#include "model/medium.h"

#include <vlistaddbutton.h>
#include <vlistremovebutton.h>
#include <vsqldatabase.h>

#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Callers use the result unchecked, so the widget must contain a table view; findChild() returns
// null otherwise.
QTableView* viewOf(QWidget* widget)
{
    return widget->findChild<QTableView*>();
}

// A null model, or one that is no MediaModel, gives an empty list, because the cast yields null
// and titles() accepts that. Sorting keeps the comparison independent of row order.
QStringList sortedTitles(QAbstractItemModel* model)
{
    return EditorTest::sorted(RelatedMedia::titles(qobject_cast<MediaModel*>(model)));
}

}

class TestRelatedMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void childButtons_data();
    void childButtons();
    void addChildThroughDialog();
    void removeMarksChild();
    void addChildById_data();
    void addChildById();
    void storeWritesNothing_data();
    void storeWritesNothing();

    void parentsListed_data();
    void parentsListed();
    void parentsOfUnstoredMedium();
    void parentsWithoutDatabase();

private:
    // Shared by all tests; init() resets it, so rows one test stores do not reach the next.
    MediaTest::Catalogue m_catalogue;
};

void TestRelatedMedia::initTestCase()
{
    RelatedMedia::setUp(m_catalogue, QStringLiteral("relatedmedia"));
}

void TestRelatedMedia::cleanupTestCase()
{
    m_catalogue.tearDown();
}

// "Disc One" holds tracks one and two, "Disc Two" track two, "Shared Disc"
// (mine and the other user's) track three; track four, "Empty Disc" and the
// other user's "Foreign Track" are on nothing.
void TestRelatedMedia::init()
{
    // Has to come first: it empties the catalogue and writes the types 4 and 5 that the discs and
    // tracks below refer to.
    RelatedMedia::reset(m_catalogue);
    using namespace MediaTest;
    using RelatedMedia::addMedium;
    using RelatedMedia::Disc;
    using RelatedMedia::Track;
    // The data rows and the expected "parent>child" strings name these ids, so a changed id has to
    // be changed there too.
    QVERIFY(addMedium(m_catalogue, 10, Disc, QStringLiteral("Disc One"), Me));
    QVERIFY(addMedium(m_catalogue, 11, Track, QStringLiteral("Track One"), Me));
    QVERIFY(addMedium(m_catalogue, 12, Track, QStringLiteral("Track Two"), Me));
    QVERIFY(addMedium(m_catalogue, 13, Track, QStringLiteral("Track Three"), Me));
    QVERIFY(addMedium(m_catalogue, 14, Track, QStringLiteral("Track Four"), Me));
    QVERIFY(addMedium(m_catalogue, 15, Track, QStringLiteral("Foreign Track"), Other));
    QVERIFY(addMedium(m_catalogue, 20, Disc, QStringLiteral("Disc Two"), Me));
    QVERIFY(addMedium(m_catalogue, 30, Disc, QStringLiteral("Shared Disc"), Me));
    // The second owner is what makes this disc appear twice among the parents of track 13.
    QVERIFY(m_catalogue.addOwner(30, Other));
    QVERIFY(addMedium(m_catalogue, 40, Disc, QStringLiteral("Empty Disc"), Me));
    // Each pair is (parent, child). Track 12 under both 10 and 20 is what makes these two discs
    // parents of each other in parentsListed().
    for (const auto& pair : { qMakePair(10, 11), qMakePair(10, 12), qMakePair(20, 12), qMakePair(30, 13) })
        QVERIFY(RelatedMedia::link(m_catalogue, pair.first, pair.second));
}

void TestRelatedMedia::childButtons_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("no medium") << "" << 0u << false;
    // A track offers no child model, so the widget has to stay disabled although a medium is set.
    QTest::newRow("medium without child model") << "track" << 12u << false;
    QTest::newRow("disc") << "disc" << 10u << true;
    // An empty list still enables the widget and its add button, or no first track could be added.
    QTest::newRow("disc without tracks") << "disc" << 40u << true;
}

void TestRelatedMedia::childButtons()
{
    QFETCH(QString, kind);
    QFETCH(unsigned, id);
    QFETCH(bool, enabled);

    // Declared before the widget and so destroyed after it: the widget does not outlive the medium
    // it shows. A failed load also gives null, which the next line tells apart from the intended
    // null.
    std::unique_ptr<Medium> medium(kind.isEmpty() ? nullptr : RelatedMedia::loaded(kind, id));
    QVERIFY(kind.isEmpty() || medium);
    MediumChildsWidget widget;
    auto* add = widget.findChild<VListAddButton*>();
    auto* remove = widget.findChild<VListRemoveButton*>();
    QVERIFY(add && remove);
    QVERIFY(!widget.isEnabled());
    QVERIFY(!add->isEnabled());
    QVERIFY(!remove->isEnabled());
    QVERIFY(EditorTest::showExposed(&widget, QSize(700, 300)));

    widget.setMedium(medium.get());
    QCOMPARE(widget.isEnabled(), enabled);
    QCOMPARE(add->isEnabled(), enabled);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!widget.modified());
    QTableView* view = viewOf(&widget);
    // The view shows the medium's own child model, not a copy or a proxy, so view rows and child
    // rows are the same.
    QCOMPARE(view->model(), enabled ? static_cast<QAbstractItemModel*>(medium->childs()) : nullptr);
    if (!enabled || medium->childs()->rowCount() == 0)
        return;

    // One cell, not the row, is picked.
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectItems);
    QVERIFY(EditorTest::clickRow(view, 1));
    QVERIFY(remove->isEnabled());
    // Setting the same medium again has to drop the selection state too: the remove button goes
    // off although the pointer has not changed.
    widget.setMedium(medium.get());
    QVERIFY(!remove->isEnabled());
    QVERIFY(add->isEnabled());

    widget.setMedium(nullptr);
    QVERIFY(!widget.isEnabled());
    QVERIFY(!add->isEnabled());
    QVERIFY(!remove->isEnabled());
    QVERIFY(!view->model());
}

void TestRelatedMedia::addChildThroughDialog()
{
    std::unique_ptr<Medium> disc(RelatedMedia::loaded(QStringLiteral("disc"), 10));
    QVERIFY(disc);
    const QStringList linksBefore = RelatedMedia::links(m_catalogue);
    MediumChildsWidget widget;
    QVERIFY(EditorTest::showExposed(&widget, QSize(700, 300)));
    widget.setMedium(disc.get());
    QSignalSpy errors(&widget, &VWidget::error);

    // Tracks One and Two are expected here although the disc already holds them; "Foreign Track"
    // is not, as it belongs to the other user.
    QStringList offered;
    // Stays false when the callback leaves early, so a search or click that failed is noticed once
    // the dialog is done.
    bool passed = false;
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    // Has to be installed before the add button is clicked, since the dialog is answered while
    // that click is still running.
    answerer.answerWith([&](QWidget* dialog) {
        RelatedMedia::Dialog seen { dialog };
        dialog->resize(900, 500);
        // The rows come from a query thread; read earlier, the list could be incomplete.
        if (!seen.waitForSearch())
            return;
        offered = seen.shown();
        offered.sort();
        // Its complaint reaches the widget.
        seen.press("addButton");
        if (!seen.click(QStringLiteral("Track Four")))
            return;
        seen.press("addButton");
        passed = true;
    });
    widget.findChild<VListAddButton*>()->click();

    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().first().className, QStringLiteral("AddMedium"));
    QVERIFY(passed);
    // Tracks only: the kind the disc holds.
    QCOMPARE(offered, (QStringList { "Track Four", "Track One", "Track Three", "Track Two" }));
    // Only the first press, with nothing selected, complains; the second one adds Track Four
    // silently.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Please select a medium!"));

    QCOMPARE(RelatedMedia::titles(disc->childs()), (QStringList { "Track One", "Track Two", "Track Four" }));
    QCOMPARE(viewOf(&widget)->model()->rowCount(), 3);
    // Track Four is in the model by now, but no link row exists yet.
    QCOMPARE(RelatedMedia::links(m_catalogue), linksBefore);

    // The widget's store() succeeds without writing a link. Only the medium's own store() below
    // turns the new child into the row "10>14".
    QVERIFY(widget.store(false));
    QCOMPARE(RelatedMedia::links(m_catalogue), linksBefore);
    QVERIFY(disc->store(false, true));
    QStringList linked = QStringList(linksBefore) << "10>14";
    // links() returns sorted strings, so "10>14" has to move from the end to its place before
    // "20>12".
    linked.sort();
    QCOMPARE(RelatedMedia::links(m_catalogue), linked);
}

void TestRelatedMedia::removeMarksChild()
{
    std::unique_ptr<Medium> disc(RelatedMedia::loaded(QStringLiteral("disc"), 10));
    QVERIFY(disc);
    MediumChildsWidget widget;
    QVERIFY(EditorTest::showExposed(&widget, QSize(700, 300)));
    widget.setMedium(disc.get());
    QSignalSpy errors(&widget, &VWidget::error);
    MediaModel* childs = disc->childs();
    QCOMPARE(RelatedMedia::titles(childs), (QStringList { "Track One", "Track Two" }));
    // Both pointers are taken while the two rows exist; trackTwo is not used after the store,
    // which drops its row from the model.
    Medium* trackOne = childs->mediumFromIndex(childs->index(0, 0));
    Medium* trackTwo = childs->mediumFromIndex(childs->index(1, 0));

    QVERIFY(EditorTest::clickRow(viewOf(&widget), 1));
    widget.findChild<VListRemoveButton*>()->click();
    // Removing only sets a mark: the row stays listed and its link stays in the database until the
    // disc is stored.
    QVERIFY(trackTwo->markForRemovel());
    QVERIFY(!trackOne->markForRemovel());
    QCOMPARE(childs->rowCount(), 2);
    QVERIFY(widget.modified());
    QVERIFY(errors.isEmpty());
    QCOMPARE(RelatedMedia::links(m_catalogue), (QStringList { "10>11", "10>12", "20>12", "30>13" }));

    QVERIFY(disc->store(false, true));
    // Only this disc's link goes. "20>12" stays, so the same track is still on Disc Two.
    QCOMPARE(RelatedMedia::links(m_catalogue), (QStringList { "10>11", "20>12", "30>13" }));
    QCOMPARE(RelatedMedia::titles(childs), QStringList { "Track One" });

    // The clicked row has gone with the store.
    widget.findChild<VListRemoveButton*>()->click();
    // click() does nothing on a disabled button, so the one error also shows that the button was
    // still enabled.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Could not remove medium!"));
    // The row that is left must not be marked in place of the one that has gone.
    QVERIFY(!trackOne->markForRemovel());
}

void TestRelatedMedia::addChildById_data()
{
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<QStringList>("childs");

    QTest::newRow("stored track") << 14u << QStringList { "Track One", "Track Two", "Track Four" };
    // An unknown id has to leave the list as it was.
    QTest::newRow("no such medium") << 999u << QStringList { "Track One", "Track Two" };
}

void TestRelatedMedia::addChildById()
{
    QFETCH(unsigned, id);
    QFETCH(QStringList, childs);

    std::unique_ptr<Medium> disc(RelatedMedia::loaded(QStringLiteral("disc"), 10));
    QVERIFY(disc);
    MediumChildsWidget widget;
    widget.setMedium(disc.get());
    const QStringList before = m_catalogue.checksums();

    // Reachable by name only.
    QVERIFY(QMetaObject::invokeMethod(&widget, "addMedium", Q_ARG(uint, id)));
    // invokeMethod() returning true only means that the slot was found and called, also for id
    // 999; whether a child was added shows in the titles.
    QCOMPARE(RelatedMedia::titles(disc->childs()), childs);
    QCOMPARE(m_catalogue.checksums(), before);
}

void TestRelatedMedia::storeWritesNothing_data()
{
    QTest::addColumn<bool>("parents");
    QTest::addColumn<bool>("withMedium");
    QTest::addColumn<QString>("message");

    QTest::newRow("childs, no medium") << false << false << "Could not store the childs. (No medium)";
    QTest::newRow("childs, removal marked") << false << true << "";
    QTest::newRow("parents, no medium") << true << false << "Could not store the parents changes. (No medium)";
    QTest::newRow("parents") << true << true << "";
}

void TestRelatedMedia::storeWritesNothing()
{
    QFETCH(bool, parents);
    QFETCH(bool, withMedium);
    QFETCH(QString, message);

    std::unique_ptr<Medium> disc(RelatedMedia::loaded(QStringLiteral("disc"), 10));
    QVERIFY(disc);
    std::unique_ptr<MediumEditWidget> widget;
    if (parents)
        widget.reset(new MediumParentsWidget);
    else
        widget.reset(new MediumChildsWidget);
    if (withMedium) {
        widget->setMedium(disc.get());
        // The two widgets become modified in different ways: the parents widget through its own
        // flag, the childs widget through a mark on one of its medium's children.
        if (parents)
            widget->setModified(true);
        else
            disc->childs()->mediumFromIndex(disc->childs()->index(0, 0))->setMarkForRemovel();
        QVERIFY(widget->modified());
    }
    // Taken after the mark is set, so any difference later comes from store().
    const QStringList before = m_catalogue.checksums();
    QSignalSpy errors(widget.get(), &VWidget::error);

    // The first round clears the modified state, so the second stores a widget that is already
    // unmodified and has to give the same result.
    for (bool inTransaction : { false, true }) {
        QCOMPARE(widget->store(inTransaction), withMedium);
        QVERIFY(!widget->modified());
    }
    QCOMPARE(m_catalogue.checksums(), before);
    if (message.isEmpty()) {
        QVERIFY(errors.isEmpty());
    } else {
        // One error for each of the two store() calls.
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.first().first().toString(), message);
    }
}

void TestRelatedMedia::parentsListed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<QStringList>("parents");

    QTest::newRow("track on two discs") << "track" << 12u << QStringList { "Disc One", "Disc Two" };
    // Disc 10 holds tracks 11 and 12, and 12 is also on disc 20, so Disc Two is listed. Disc 10
    // holds these tracks as well but is left out of its own list.
    QTest::newRow("disc through its tracks, never itself") << "disc" << 10u << QStringList { "Disc Two" };
    QTest::newRow("compilation") << "disc" << 20u << QStringList { "Disc One" };
    QTest::newRow("parent with two owners, once per owner") << "track" << 13u
                                                            << QStringList { "Shared Disc", "Shared Disc" };
    QTest::newRow("loose track") << "track" << 14u << QStringList();
    QTest::newRow("disc without tracks") << "disc" << 40u << QStringList();
}

void TestRelatedMedia::parentsListed()
{
    QFETCH(QString, kind);
    QFETCH(unsigned, id);
    QFETCH(QStringList, parents);

    std::unique_ptr<Medium> medium(RelatedMedia::loaded(kind, id));
    QVERIFY(medium);
    MediumParentsWidget widget;
    QCOMPARE(widget.objectName(), QStringLiteral("MediumParentsWidget"));
    QVERIFY(!widget.isEnabled());
    QVERIFY(!viewOf(&widget)->model());
    const QStringList before = m_catalogue.checksums();

    widget.setMedium(medium.get());
    // Also holds for the media without parents: an empty result does not disable the widget.
    QVERIFY(widget.isEnabled());
    QVERIFY(!widget.modified());
    // Needed before the titles are compared: a missing model would also give an empty list and
    // pass for a medium without parents.
    QVERIFY(viewOf(&widget)->model());
    QCOMPARE(sortedTitles(viewOf(&widget)->model()), parents);
    QCOMPARE(m_catalogue.checksums(), before);
}

void TestRelatedMedia::parentsOfUnstoredMedium()
{
    std::unique_ptr<Medium> stored(RelatedMedia::loaded(QStringLiteral("track"), 12));
    QVERIFY(stored);
    std::unique_ptr<Medium> fresh(RelatedMedia::plugin()->newMedium(QStringLiteral("track"), nullptr));
    // The title equals that of stored track 12, so a lookup by title would wrongly find two discs
    // for this medium.
    fresh->setTitle(QStringLiteral("Track Two"));
    MediumParentsWidget widget;
    widget.setMedium(stored.get());
    QVERIFY(widget.isEnabled());
    QCOMPARE(viewOf(&widget)->model()->rowCount(), 2);

    // Set after a medium with two parents, so that rows left over from it would show.
    widget.setMedium(fresh.get());
    QVERIFY(!widget.isEnabled());
    QVERIFY(!viewOf(&widget)->model());

    widget.setMedium(stored.get());
    QVERIFY(widget.isEnabled());
    widget.setMedium(nullptr);
    QVERIFY(!widget.isEnabled());
}

void TestRelatedMedia::parentsWithoutDatabase()
{
    // Loaded while the connection still works; only the parent lookup is to meet the broken login.
    std::unique_ptr<Medium> disc(RelatedMedia::loaded(QStringLiteral("disc"), 10));
    QVERIFY(disc);
    MediumParentsWidget widget;
    QSignalSpy errors(&widget, &VWidget::error);
    QSignalSpy warnings(&widget, &VWidget::warning);

    {
        VSqlDatabase db = VSqlDatabase::database();
        // Closing comes first, because a changed user name or password takes effect only when the
        // connection is opened again.
        db.close();
        db.setPassword(QStringLiteral("not the password"));
        db.setUserName(QStringLiteral("nobody_here"));
    }
    widget.setMedium(disc.get());
    // Restored before the checks: a failing QVERIFY returns at once and would leave the following
    // tests with the unusable login.
    m_catalogue.db->configureDefault();

    QVERIFY(!widget.isEnabled());
    QVERIFY(!viewOf(&widget)->model());
    // The failed lookup shows only in the disabled widget and the missing model, not in a message.
    QVERIFY(errors.isEmpty());
    QVERIFY(warnings.isEmpty());
}

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file, not in a header.
QTEST_MAIN(TestRelatedMedia)
#include "tst_relatedmedia.moc"
