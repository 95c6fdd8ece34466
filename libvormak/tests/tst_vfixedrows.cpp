// The plan of a fixed-row repair, without a server: which rows move where,
// which are inserted, and when the table must be set right by hand.

#include "vfixedrows.h"

#include <QtTest>

using VFixedRows::Move;
using VFixedRows::Plan;
using VFixedRows::Reference;
using VFixedRows::Row;

Q_DECLARE_METATYPE(QList<Move>)
Q_DECLARE_METATYPE(QList<qulonglong>)
Q_DECLARE_METATYPE(QList<Reference>)

namespace {

using Present = QMap<qulonglong, QString>;

const QList<Row> States{ { 1, "asked" }, { 2, "lent" }, { 3, "back" } };

// The ids a node numbering in steps of three from 2 gave them.
const Present Cluster{ { 2, "asked" }, { 5, "lent" }, { 8, "back" } };

Reference loansOn(std::initializer_list<qulonglong> ids)
{
    return Reference{ QStringLiteral("loans"), QStringLiteral("stateId"), QSet<qulonglong>(ids) };
}

}

class TestVFixedRows : public QObject
{
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
};

void TestVFixedRows::plan_data()
{
    QTest::addColumn<Present>("present");
    QTest::addColumn<QList<Reference>>("references");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QList<Move>>("moves");
    QTest::addColumn<QList<qulonglong>>("inserts");
    // Ambiguous: the fixed row's id and what it holds; dangling: the ids.
    QTest::addColumn<QString>("told");

    const QList<Reference> none;
    QTest::newRow("every row at its id") << Present{ { 1, "asked" }, { 2, "lent" }, { 3, "back" }, { 4, "mine" } } << none
                                         << int(Plan::InPlace) << QList<Move>() << QList<qulonglong>() << "";
    QTest::newRow("a fixed row the user renamed") << Present{ { 1, "requested" }, { 2, "lent" }, { 3, "back" } } << none
                                                  << int(Plan::InPlace) << QList<Move>() << QList<qulonglong>() << "";
    // "asked" first leaves the id 2 that "lent" needs, then each comes home.
    const QList<Move> home{ { 2, 9 }, { 9, 1 }, { 5, 2 }, { 8, 3 } };
    QTest::newRow("numbered by a cluster") << Cluster << none << int(Plan::Repair) << home << QList<qulonglong>() << "";
    // 8 is no id of the program: whoever wrote it meant "back".
    QTest::newRow("a loan on a row that moves") << Cluster << QList<Reference>{ loansOn({ 8 }) } << int(Plan::Repair)
                                                << home << QList<qulonglong>() << "";
    QTest::newRow("a fixed row missing") << Present{ { 1, "asked" }, { 2, "lent" } } << none << int(Plan::Repair)
                                         << QList<Move>() << QList<qulonglong>{ 3 } << "";
    // A row of the user's own stands at a fixed id: it moves above every
    // id the table uses, and the declared one comes in.
    QTest::newRow("a user's row at a fixed id") << Present{ { 1, "asked" }, { 2, "lent" }, { 3, "lost" }, { 7, "back" } }
                                                << none << int(Plan::Repair) << QList<Move>{ { 3, 8 }, { 7, 3 } }
                                                << QList<qulonglong>() << "";
    QTest::newRow("a user's row in the way, a fixed row missing")
        << Present{ { 1, "asked" }, { 2, "lost" }, { 5, "lent" } } << none << int(Plan::Repair)
        << QList<Move>{ { 2, 6 }, { 5, 2 } } << QList<qulonglong>{ 3 } << "";
    // Id 2 holds "asked" where the program means "lent": which one the
    // loan means nobody can tell.
    QTest::newRow("a loan on an id that holds another row") << Cluster << QList<Reference>{ loansOn({ 2 }) }
                                                            << int(Plan::Ambiguous) << QList<Move>()
                                                            << QList<qulonglong>() << "2 asked, not lent";
    // What a repair that moved "back" and then lost its connection left:
    // the loan still says 8, which no row holds.
    QTest::newRow("a repair cut off after a move") << Present{ { 1, "asked" }, { 2, "lent" }, { 3, "back" } }
                                                   << QList<Reference>{ loansOn({ 3, 8 }) } << int(Plan::Dangling)
                                                   << QList<Move>() << QList<qulonglong>() << "8";
    QTest::newRow("cut off with rows still misplaced") << Present{ { 3, "back" }, { 5, "lent" }, { 9, "asked" } }
                                                       << QList<Reference>{ loansOn({ 11, 8 }) } << int(Plan::Dangling)
                                                       << QList<Move>() << QList<qulonglong>() << "8,11";
}

void TestVFixedRows::plan()
{
    QFETCH(Present, present);
    QFETCH(QList<Reference>, references);
    QFETCH(int, outcome);
    QFETCH(QList<Move>, moves);
    QFETCH(QList<qulonglong>, inserts);
    QFETCH(QString, told);

    const Plan plan = VFixedRows::plan(States, present, references);
    QCOMPARE(int(plan.outcome), outcome);
    QCOMPARE(plan.moves, moves);
    QCOMPARE(plan.inserts, inserts);
    if (outcome == Plan::Ambiguous) {
        QCOMPARE(QStringLiteral("%1 %2, not %3").arg(plan.row.id).arg(plan.holds, plan.row.key), told);
        QCOMPARE(plan.table, QStringLiteral("loans"));
    }
    if (outcome == Plan::Dangling) {
        QStringList ids;
        for (qulonglong id : plan.ids)
            ids << QString::number(id);
        QCOMPARE(ids.join(QLatin1Char(',')), told);
        QCOMPARE(plan.table, QStringLiteral("loans"));
    }

    // Carried out, the plan puts every fixed row at its id.
    if (outcome != Plan::Repair)
        return;
    Present after = present;
    for (const Move& move : plan.moves) {
        QVERIFY2(!after.contains(move.to), qPrintable(QStringLiteral("%1 is taken").arg(move.to)));
        after.insert(move.to, after.take(move.from));
    }
    for (qulonglong id : plan.inserts)
        after.insert(id, States.at(int(id) - 1).key);
    for (const Row& row : States)
        QCOMPARE(after.value(row.id), row.key);
    QCOMPARE(after.size(), present.size() + plan.inserts.size());
}

QTEST_APPLESS_MAIN(TestVFixedRows)
#include "tst_vfixedrows.moc"
