// What a save does with one value that this user and another may both have
// changed since it was loaded: each case of loaded, mine and theirs, for the
// kinds of value the stores hand it (columns as bound and as read back, link
// presence, a child's place or its absence).

#include <model/mergedecision.h>

#include <QDate>
#include <QtTest>

Q_DECLARE_METATYPE(Merge)

namespace {

QVariant absent()
{
    return QVariant();
}

QVariant place(unsigned disc, const QString& side, unsigned number)
{
    return QVariantList { disc, side, number };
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
    QTest::addColumn<QVariant>("loaded");
    QTest::addColumn<QVariant>("mine");
    QTest::addColumn<QVariant>("theirs");
    QTest::addColumn<Merge>("expected");

    const QVariant a = QStringLiteral("a");
    const QVariant b = QStringLiteral("b");
    const QVariant c = QStringLiteral("c");
    // A field.
    QTest::newRow("nobody changed it") << a << a << a << Merge::Keep;
    QTest::newRow("changed here") << a << b << a << Merge::Write;
    QTest::newRow("changed there") << a << a << b << Merge::Take;
    QTest::newRow("changed alike") << a << b << b << Merge::Agree;
    QTest::newRow("changed differently") << a << b << c << Merge::Conflict;
    QTest::newRow("changed back here while changed there") << a << a << c << Merge::Take;
    // Values as bound against values as the server gives them back.
    QTest::newRow("date bound as text") << QVariant(QDate(2020, 1, 2)) << QVariant(QStringLiteral("2020-01-02"))
                                        << QVariant(QDate(2020, 1, 2)) << Merge::Keep;
    QTest::newRow("number as text") << QVariant(10) << QVariant(12.5) << QVariant(QStringLiteral("10")) << Merge::Write;
    QTest::newRow("unsigned and signed") << QVariant(3u) << QVariant(3) << QVariant(qlonglong(4)) << Merge::Take;
    QTest::newRow("NULL of other types") << QVariant(QVariant::Date) << QVariant(QVariant::String) << QVariant(QVariant::Int)
                                         << Merge::Keep;
    QTest::newRow("emptied here") << a << QVariant(QVariant::String) << a << Merge::Write;
    QTest::newRow("emptied on both") << a << QVariant(QVariant::String) << QVariant(QVariant::Date) << Merge::Agree;
    QTest::newRow("empty text is no NULL") << QVariant(QVariant::String) << QVariant(QString(QLatin1String("")))
                                           << QVariant(QVariant::String) << Merge::Write;
    // A link of a list: whether each side has it.
    QTest::newRow("linked here") << QVariant(false) << QVariant(true) << QVariant(false) << Merge::Write;
    QTest::newRow("unlinked here") << QVariant(true) << QVariant(false) << QVariant(true) << Merge::Write;
    QTest::newRow("unlinked there") << QVariant(true) << QVariant(true) << QVariant(false) << Merge::Take;
    QTest::newRow("linked on both") << QVariant(false) << QVariant(true) << QVariant(true) << Merge::Agree;
    QTest::newRow("unlinked on both") << QVariant(true) << QVariant(false) << QVariant(false) << Merge::Agree;
    // A child and its place; a child not there is no value at all.
    const QVariant first = place(1, QString(), 1);
    const QVariant moved = place(1, QString(), 5);
    const QVariant elsewhere = place(2, QString(), 5);
    QTest::newRow("child removed there, left here") << first << first << absent() << Merge::Take;
    QTest::newRow("child removed there, moved here") << first << moved << absent() << Merge::Conflict;
    QTest::newRow("child removed here, moved there") << first << absent() << moved << Merge::Conflict;
    QTest::newRow("child removed here") << first << absent() << first << Merge::Write;
    QTest::newRow("child removed on both") << first << absent() << absent() << Merge::Agree;
    QTest::newRow("child added on both, same place") << absent() << moved << place(1, QString(), 5u) << Merge::Agree;
    QTest::newRow("child added on both, two places") << absent() << moved << elsewhere << Merge::Conflict;
    QTest::newRow("child added here") << absent() << moved << absent() << Merge::Write;
    QTest::newRow("child added and removed here") << absent() << absent() << absent() << Merge::Keep;
    QTest::newRow("child added there") << absent() << absent() << moved << Merge::Take;
    // As the server gives a place back: other number types.
    QTest::newRow("child moved on both alike") << first << moved
                                               << QVariant(QVariantList { qlonglong(1), QString(), qulonglong(5) })
                                               << Merge::Agree;
    QTest::newRow("side told apart") << place(1, QStringLiteral("A"), 1) << place(1, QStringLiteral("B"), 1)
                                     << place(1, QStringLiteral("A"), 1) << Merge::Write;
    // A link row whose columns hold a NULL is still there.
    const QVariant nullRow = QVariantList { QVariant(QVariant::Int), QVariant(QVariant::Int) };
    QTest::newRow("row of NULLs removed there") << nullRow << nullRow << absent() << Merge::Take;
    QTest::newRow("row of NULLs removed here") << nullRow << absent() << nullRow << Merge::Write;
}

void TestMergeDecision::decide()
{
    QFETCH(QVariant, loaded);
    QFETCH(QVariant, mine);
    QFETCH(QVariant, theirs);
    QFETCH(Merge, expected);

    QCOMPARE(::decide(loaded, mine, theirs), expected);
}

QTEST_APPLESS_MAIN(TestMergeDecision)
#include "tst_mergedecision.moc"
