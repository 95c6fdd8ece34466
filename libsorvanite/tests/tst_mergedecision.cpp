// What a save does with one value that this user and another may both have
// changed since it was loaded: each case of loaded, mine and theirs, for the
// kinds of value the stores hand it (columns as bound and as read back, link
// presence, a child's place or its absence).

#include <model/mergedecision.h>

#include <QDate>
#include <QtTest>

Q_DECLARE_METATYPE(Merge)
Q_DECLARE_METATYPE(Side)

namespace {

Side place(unsigned disc, const QString& side, unsigned number)
{
    return QVariant(QVariantList { disc, side, number });
}

Side null(QVariant::Type type)
{
    return QVariant(type);
}

}

class TestMergeDecision : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
};

void TestMergeDecision::decide_data()
{
    QTest::addColumn<Side>("loaded");
    QTest::addColumn<Side>("mine");
    QTest::addColumn<Side>("theirs");
    QTest::addColumn<Merge>("expected");

    const Side a = QVariant(QStringLiteral("a"));
    const Side b = QVariant(QStringLiteral("b"));
    const Side c = QVariant(QStringLiteral("c"));
    const Side absent = Side::absent();
    // A field.
    QTest::newRow("nobody changed it") << a << a << a << Merge::Keep;
    QTest::newRow("changed here") << a << b << a << Merge::Write;
    QTest::newRow("changed there") << a << a << b << Merge::Take;
    QTest::newRow("changed alike") << a << b << b << Merge::Agree;
    QTest::newRow("changed differently") << a << b << c << Merge::Conflict;
    QTest::newRow("changed back here while changed there") << a << a << c << Merge::Take;
    // Values as bound against values as the server gives them back.
    QTest::newRow("date bound as text") << Side(QDate(2020, 1, 2)) << Side(QStringLiteral("2020-01-02"))
                                        << Side(QDate(2020, 1, 2)) << Merge::Keep;
    QTest::newRow("number as text") << Side(10) << Side(12.5) << Side(QStringLiteral("10")) << Merge::Write;
    QTest::newRow("unsigned and signed") << Side(3u) << Side(3) << Side(qlonglong(4)) << Merge::Take;
    QTest::newRow("NULL of other types") << null(QVariant::Date) << null(QVariant::String) << null(QVariant::Int)
                                         << Merge::Keep;
    QTest::newRow("emptied here") << a << null(QVariant::String) << a << Merge::Write;
    QTest::newRow("emptied on both") << a << null(QVariant::String) << null(QVariant::Date) << Merge::Agree;
    QTest::newRow("empty text is no NULL") << null(QVariant::String) << Side(QString(QLatin1String("")))
                                           << null(QVariant::String) << Merge::Write;
    // A NULL is there: a side that is absent is something else.
    QTest::newRow("NULL removed there") << null(QVariant::Int) << null(QVariant::Int) << absent << Merge::Take;
    QTest::newRow("NULL removed here") << null(QVariant::Int) << absent << null(QVariant::Int) << Merge::Write;
    QTest::newRow("NULL added here") << absent << null(QVariant::Int) << absent << Merge::Write;
    QTest::newRow("NULL added there, other added here") << absent << a << null(QVariant::Int) << Merge::Conflict;
    // A link of a list: whether each side has it.
    const Side linked = Side::present();
    QTest::newRow("linked here") << absent << linked << absent << Merge::Write;
    QTest::newRow("unlinked here") << linked << absent << linked << Merge::Write;
    QTest::newRow("unlinked there") << linked << linked << absent << Merge::Take;
    QTest::newRow("linked on both") << absent << linked << linked << Merge::Agree;
    QTest::newRow("unlinked on both") << linked << absent << absent << Merge::Agree;
    // A child and its place.
    const Side first = place(1, QString(), 1);
    const Side moved = place(1, QString(), 5);
    const Side elsewhere = place(2, QString(), 5);
    QTest::newRow("child removed there, left here") << first << first << absent << Merge::Take;
    QTest::newRow("child removed there, moved here") << first << moved << absent << Merge::Conflict;
    QTest::newRow("child removed here, moved there") << first << absent << moved << Merge::Conflict;
    QTest::newRow("child removed here") << first << absent << first << Merge::Write;
    QTest::newRow("child removed on both") << first << absent << absent << Merge::Agree;
    QTest::newRow("child added on both, same place") << absent << moved << place(1, QString(), 5u) << Merge::Agree;
    QTest::newRow("child added on both, two places") << absent << moved << elsewhere << Merge::Conflict;
    QTest::newRow("child added here") << absent << moved << absent << Merge::Write;
    QTest::newRow("child added and removed here") << absent << absent << absent << Merge::Keep;
    QTest::newRow("child added there") << absent << absent << moved << Merge::Take;
    // As the server gives a place back: other number types.
    QTest::newRow("child moved on both alike") << first << moved
                                               << Side(QVariantList { qlonglong(1), QString(), qulonglong(5) })
                                               << Merge::Agree;
    QTest::newRow("side told apart") << place(1, QStringLiteral("A"), 1) << place(1, QStringLiteral("B"), 1)
                                     << place(1, QStringLiteral("A"), 1) << Merge::Write;
    // A child without a place: being there is all there is.
    QTest::newRow("child without place removed there") << linked << linked << absent << Merge::Take;
    QTest::newRow("child without place added on both") << absent << linked << linked << Merge::Agree;
    // A link row whose columns hold a NULL is still there.
    const Side nullRow = QVariant(QVariantList { QVariant(QVariant::Int), QVariant(QVariant::Int) });
    QTest::newRow("row of NULLs removed there") << nullRow << nullRow << absent << Merge::Take;
    QTest::newRow("row of NULLs removed here") << nullRow << absent << nullRow << Merge::Write;
}

void TestMergeDecision::decide()
{
    QFETCH(Side, loaded);
    QFETCH(Side, mine);
    QFETCH(Side, theirs);
    QFETCH(Merge, expected);

    QCOMPARE(::decide(loaded, mine, theirs), expected);
}

QTEST_APPLESS_MAIN(TestMergeDecision)
#include "tst_mergedecision.moc"
