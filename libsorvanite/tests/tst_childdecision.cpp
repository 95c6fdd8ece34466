// What a parent's store does with each of its children, in memory: which
// stored link row stands for each child, and each case of a child's link and
// place as loaded here, as this user has it and as stored now.

#include <model/childdecision.h>

#include <QtTest>

// Checks two pure functions over tables of plain values, with no database behind them. The first
// takes the children's keys together with the map from stored link row to medium, and gives each
// child a row and a twin flag. The second takes the whole state of one child, which carries a row
// and a twin flag of the same names, and names the step to take. The states are built by small
// helpers that each change one aspect of a copy, so that they can be nested: a child moved here
// and then removed there is one expression.
Q_DECLARE_METATYPE(ChildState)
Q_DECLARE_METATYPE(ChildStep)
Q_DECLARE_METATYPE(QVector<ChildKey>)

namespace {

using Links = QMap<unsigned int, unsigned int>;

// The empty middle entry is the same for every place made here, so two of them are equal exactly
// when disc and number are.
QVariant place(unsigned disc, unsigned number)
{
    return QVariantList { disc, QString(), number };
}

// A child as loaded or stored here, linked by row 10 at `at` and stored so.
ChildState linked(const QVariant& at)
{
    ChildState child;
    child.link = 10;
    child.theirLink = 10;
    child.place = at;
    child.theirPlace = at;
    // The place as it was when loaded is the common starting point: a later difference in place is
    // this user's move, one in theirPlace is somebody else's.
    child.loadedPlace = at;
    return child;
}

// Takes its child by value, as the other helpers do, so the base state of the table stays as it
// was. The loaded place is left behind on purpose; it is what makes this a move.
ChildState moved(ChildState child, const QVariant& at)
{
    child.place = at;
    return child;
}

ChildState movedThere(ChildState child, const QVariant& at)
{
    child.theirPlace = at;
    return child;
}

ChildState removedHere(ChildState child)
{
    child.removing = true;
    return child;
}

// The child's own link stays at 10. That tells a child whose row has gone from one that was never
// linked.
ChildState removedThere(ChildState child)
{
    child.theirLink = 0;
    child.theirPlace = QVariant();
    return child;
}

ChildState placeNotLoaded(ChildState child)
{
    // Empties the optional, which is different from a loaded place that is an invalid variant: the
    // latter says that the child has no place, this one that nobody looked.
    child.loadedPlace.reset();
    return child;
}

// A child added here, not linked by this user yet.
ChildState added(const QVariant& at)
{
    ChildState child;
    // Links and loaded place keep the defaults of the type; no row has been given to this child.
    child.place = at;
    return child;
}

// Its medium stands on the parent by another child already.
ChildState twinOf(ChildState child)
{
    child.twin = true;
    return child;
}

ChildState linkedThere(ChildState child, const QVariant& at)
{
    // Another number than the 10 of linked(), as this row was made by somebody else and the child
    // has no link of its own.
    child.theirLink = 20;
    child.theirPlace = at;
    return child;
}

}

class TestChildDecision : public QObject
{
    Q_OBJECT

private slots:
    void matchLinks_data();
    void matchLinks();
    void decideChild_data();
    void decideChild();
};

void TestChildDecision::matchLinks_data()
{
    // A key is the child's own link row, or 0 for a child added here, then its medium, then
    // whether it is being taken off. The stored side maps link row to medium.
    QTest::addColumn<QVector<ChildKey>>("children");
    QTest::addColumn<Links>("linkedNow");
    QTest::addColumn<QVector<unsigned int>>("expected"); // the row that stands for each child
    QTest::addColumn<QVector<int>>("twins");             // the children whose medium stands by another

    using Keys = QVector<ChildKey>;
    using Rows = QVector<unsigned int>;
    using Twins = QVector<int>;
    QTest::newRow("own links still there") << Keys { { 10, 1 }, { 11, 2 } } << Links { { 10, 1 }, { 11, 2 } }
                                           << Rows { 10, 11 } << Twins {};
    // Row 11 belongs to another medium, and the child's own row 10 is no longer there, so 0 is
    // expected.
    QTest::newRow("own link gone") << Keys { { 10, 1 } } << Links { { 11, 2 } } << Rows { 0 } << Twins {};
    QTest::newRow("gone link not taken from the same medium's other row")
        << Keys { { 10, 1 } } << Links { { 12, 1 } } << Rows { 0 } << Twins {};
    QTest::newRow("new child of a medium another user linked")
        << Keys { { 0, 2 } } << Links { { 11, 2 } } << Rows { 11 } << Twins {};
    // Medium 0 is one without a number yet. Equal zeros on both sides must not count as the same
    // medium.
    QTest::newRow("new medium matches nothing") << Keys { { 0, 0 } } << Links { { 11, 0 } } << Rows { 0 } << Twins {};
    QTest::newRow("new media are never twins") << Keys { { 0, 0 }, { 0, 0 } } << Links {} << Rows { 0, 0 } << Twins {};
    // Own links are served before new children, whatever the order: child 0 comes first, but row
    // 11 is child 1's own. Child 0 is left without a row and marked as the twin.
    QTest::newRow("a row another child holds is not taken")
        << Keys { { 0, 2 }, { 11, 2 } } << Links { { 11, 2 } } << Rows { 0, 11 } << Twins { 0 };
    // The lower row goes to the earlier child. The map sorts its keys, so writing 12 before 11
    // here makes no difference.
    QTest::newRow("two new children of one medium, two rows")
        << Keys { { 0, 2 }, { 0, 2 } } << Links { { 12, 2 }, { 11, 2 } } << Rows { 11, 12 } << Twins {};
    QTest::newRow("two new children of one medium, one row")
        << Keys { { 0, 2 }, { 0, 2 } } << Links { { 11, 2 } } << Rows { 11, 0 } << Twins { 1 };
    // With no stored row for medium 2, the first of its children stands for it and just the later
    // one, index 2, is the twin.
    QTest::newRow("one medium added twice, nothing stored")
        << Keys { { 10, 1 }, { 0, 2 }, { 0, 2 } } << Links { { 10, 1 } } << Rows { 10, 0, 0 } << Twins { 2 };
    // A child being taken off does not stand for its medium, so the second child is no twin and
    // can still be stored.
    QTest::newRow("added twice, once taken off again")
        << Keys { { 0, 2, true }, { 0, 2 } } << Links {} << Rows { 0, 0 } << Twins {};
    // Row 10 stays with the child that is leaving, and the new child gets neither that row nor a
    // twin mark. The old link can go while a new one is written.
    QTest::newRow("taken off and added again")
        << Keys { { 0, 2 }, { 10, 2, true } } << Links { { 10, 2 } } << Rows { 0, 10 } << Twins {};
    // Each row of a medium stored twice is a child of its own.
    QTest::newRow("two rows of one medium") << Keys { { 10, 2 }, { 11, 2, true } } << Links { { 10, 2 }, { 11, 2 } }
                                            << Rows { 10, 11 } << Twins {};
    // Two children holding one row: the one taken off leaves without it.
    QTest::newRow("one row held twice, the second taken off")
        << Keys { { 10, 2 }, { 10, 2, true } } << Links { { 10, 2 } } << Rows { 10, 0 } << Twins {};
    // The same pair in the other order: the kept child gets the row although it comes later.
    QTest::newRow("one row held twice, the first taken off")
        << Keys { { 10, 2, true }, { 10, 2 } } << Links { { 10, 2 } } << Rows { 0, 10 } << Twins {};
    // The row can stand for one child, and here the earlier one gets it. The other is not marked
    // as a twin; holding link 10 with no stored row, it looks like a child removed there.
    QTest::newRow("one row held twice, both kept")
        << Keys { { 10, 2 }, { 10, 2 } } << Links { { 10, 2 } } << Rows { 10, 0 } << Twins {};
}

void TestChildDecision::matchLinks()
{
    QFETCH(QVector<ChildKey>, children);
    QFETCH(Links, linkedNow);
    QFETCH(QVector<unsigned int>, expected);
    QFETCH(QVector<int>, twins);

    // The leading colons are needed: inside the class the plain name means the test slot, which
    // hides the free function.
    const QVector<ChildMatch> matches = ::matchLinks(children, linkedNow);
    QVector<unsigned int> rows;
    QVector<int> twinsFound;
    for (int i = 0; i < matches.size(); ++i) {
        rows << matches.at(i).theirLink;
        // Collects positions instead of flags, so an expected { 1 } reads as "the second child".
        if (matches.at(i).twin)
            twinsFound << i;
    }
    QCOMPARE(rows, expected);
    QCOMPARE(twinsFound, twins);
}

void TestChildDecision::decideChild_data()
{
    QTest::addColumn<ChildState>("child");
    QTest::addColumn<ChildStep>("expected");

    const QVariant first = place(1, 1);
    const QVariant fifth = place(1, 5);
    // Shares its number with the place above and differs in the disc alone, so the conflict rows
    // also show that the disc counts.
    const QVariant other = place(2, 5);
    const ChildState track = linked(first);
    // Three places are weighed in the rows that follow: loaded, here and stored. Equal ones need
    // no step, a change on one side is written or taken over, and two unlike changes are refused.
    QTest::newRow("left alone") << track << ChildStep::Keep;
    QTest::newRow("moved here") << moved(track, fifth) << ChildStep::Write;
    QTest::newRow("moved there") << movedThere(track, fifth) << ChildStep::TakePlace;
    // Both sides went from (1, 1) to (1, 5), so the store already has what would be written.
    QTest::newRow("moved alike on both") << movedThere(moved(track, fifth), fifth) << ChildStep::Keep;
    QTest::newRow("moved differently") << movedThere(moved(track, fifth), other) << ChildStep::Refuse;
    QTest::newRow("removed there, left here") << removedThere(track) << ChildStep::Leave;
    // Leaving would drop this user's move without a word, which sets it apart from the row above.
    QTest::newRow("removed there, moved here") << removedThere(moved(track, fifth)) << ChildStep::Refuse;
    QTest::newRow("removed here") << removedHere(track) << ChildStep::Unlink;
    // The mirror case: unlinking would throw away a move that this user has not seen.
    QTest::newRow("removed here, moved there") << removedHere(movedThere(track, fifth)) << ChildStep::Refuse;
    QTest::newRow("removed on both") << removedHere(removedThere(track)) << ChildStep::Leave;
    // Loaded without its place: what is stored stands for it.
    QTest::newRow("place not loaded, moved here") << placeNotLoaded(moved(track, fifth)) << ChildStep::Write;
    // Here (1, 1), stored (1, 5). Had (1, 1) been loaded, this would be a move by somebody else
    // and its place would be taken; without a loaded place the difference counts as this user's
    // own.
    QTest::newRow("place not loaded, stored elsewhere")
        << placeNotLoaded(movedThere(track, fifth)) << ChildStep::Write;
    QTest::newRow("place not loaded, removed there") << placeNotLoaded(removedThere(track)) << ChildStep::Leave;
    QTest::newRow("place not loaded, removed here") << placeNotLoaded(removedHere(track)) << ChildStep::Unlink;
    // Added here: not linked by this user yet.
    QTest::newRow("added here") << added(fifth) << ChildStep::Write;
    // The child never reached the store, so there is no link to take away.
    QTest::newRow("added and removed here") << removedHere(added(fifth)) << ChildStep::Leave;
    QTest::newRow("added on both, same place") << linkedThere(added(fifth), fifth) << ChildStep::TakeLink;
    QTest::newRow("added on both, two places") << linkedThere(added(fifth), other) << ChildStep::Refuse;
    // Row 20 was added by somebody else and is not this child's to unlink; taking the child off
    // here leaves that row in place.
    QTest::newRow("added there, removed here") << removedHere(linkedThere(added(fifth), fifth)) << ChildStep::Leave;
    // The twin flag turns the Write of a plain added child into Leave, as the medium already
    // stands on the parent.
    QTest::newRow("added a second time") << twinOf(added(fifth)) << ChildStep::Leave;
    QTest::newRow("added a second time, no place") << twinOf(added(QVariant())) << ChildStep::Leave;
    // Children without places: whether each side has it is all there is.
    const ChildState child = linked(QVariant());
    QTest::newRow("no place, left alone") << child << ChildStep::Keep;
    QTest::newRow("no place, removed there") << removedThere(child) << ChildStep::Leave;
    QTest::newRow("no place, removed here") << removedHere(child) << ChildStep::Unlink;
    QTest::newRow("no place, added here") << added(QVariant()) << ChildStep::Write;
    // Two missing places are equal, so the other user's row is adopted just as with equal real
    // places.
    QTest::newRow("no place, added on both") << linkedThere(added(QVariant()), QVariant()) << ChildStep::TakeLink;
    // A stored link without a place row is no place this user has.
    QTest::newRow("place row missing there") << movedThere(track, QVariant()) << ChildStep::TakePlace;
    // Loaded (1, 1), here (1, 5), stored none: the missing place row counts as a change there, and
    // with the move here both sides have changed.
    QTest::newRow("place row missing there, moved here") << movedThere(moved(track, fifth), QVariant())
                                                         << ChildStep::Refuse;
}

void TestChildDecision::decideChild()
{
    QFETCH(ChildState, child);
    QFETCH(ChildStep, expected);

    QCOMPARE(::decideChild(child), expected);
}

// No application object is created; the tests compare values and need no event loop, fonts or
// windows.
QTEST_APPLESS_MAIN(TestChildDecision)
#include "tst_childdecision.moc"
