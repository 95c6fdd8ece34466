/*
 * Checks the statistics panel in two ways: its counts against a known catalogue, and its painted
 * charts pixel by pixel. Tests that need media call seed() first and then build the panel, since
 * its counts are compared without asking for a refresh. Expected type and user counts are written
 * out by hand, and one test also derives them with plain SQL, so panel, tables and expectations
 * must all agree. Tests of the list shortening and the pie pass in their own entries and leave the
 * catalogue unseeded. The catalogue object is shared by all tests and is reset before each run.
 */
#include "tst_summaryfixture.h"

#include "views/statisticssummary.h"

#include <vscaledimage.h>

#include <QGridLayout>
#include <QSqlQuery>

using SummaryTest::Labeller;

using Plugins = QList<QMap<QString, QStringList>>;

namespace {

// Turns entries into "label=amount" strings in their given order, so one comparison covers labels,
// amounts and sorting. QString::number prints six significant digits, which keeps small whole
// counts free of decimals: 3 becomes "3".
QStringList shown(const QList<ValuePair>& entries)
{
    QStringList out;
    for (const ValuePair& entry : entries)
        out << entry.label + QLatin1Char('=') + QString::number(double(entry.amount));
    return out;
}

// Builds E1=1, E2=2 and so on, so a folded sum shows which entries went into it: E5 to E8 give 5 +
// 6 + 7 + 8 = 26. A count of 0 gives an empty list.
QList<ValuePair> numbered(int count)
{
    QList<ValuePair> entries;
    for (int i = 1; i <= count; ++i)
        entries << ValuePair(QStringLiteral("E%1").arg(i), float(i));
    return entries;
}

// Maps a type key to its label and description. "untranslated" is left out on purpose of the
// expected counts: it has no label here, so its medium 6 must not show up among the types.
const QMap<QString, QStringList> Names = { { "testbook", { "Volume", "A book" } },
                                           { "testtrack", { "Audio", "A track" } },
                                           { "alpha", { "Zeta", "Last of all" } } };

}

class TestStatisticsSummary : public QObject
{
    Q_OBJECT

private:
    SummaryTest::Catalogue cat;

    static QImage typeImage(StatisticsSummary& panel) { return panel.typeChart->image(); }
    static QImage userImage(StatisticsSummary& panel) { return panel.userChart->image(); }

    // Volume: 1 (two owners), 2; Audio: 3, 4, 5 (nobody's); Zeta: 7; the
    // type "untranslated": 6. Smith owns 1, 2, 6; Adams (no given name) 3, 7;
    // Me 1, 4; Zed nothing.
    void seed()
    {
        QVERIFY(cat.addUser(8, QStringLiteral("Smith"), QStringLiteral("John")));
        QVERIFY(cat.addUser(9, QStringLiteral("Adams"), QString()));
        QVERIFY(cat.addUser(10, QStringLiteral("Zed"), QStringLiteral("Zoe")));
        QVERIFY(cat.addType(1, QStringLiteral("testbook")));
        QVERIFY(cat.addType(2, QStringLiteral("testtrack")));
        QVERIFY(cat.addType(3, QStringLiteral("untranslated")));
        QVERIFY(cat.addType(4, QStringLiteral("alpha")));
        // Two owners make this medium count twice for its type: Volume is 2 for medium 1 plus 1
        // for medium 2, so 3.
        QVERIFY(cat.addMedium(1, 1, { 7, 8 }));
        QVERIFY(cat.addMedium(2, 1, { 8 }));
        QVERIFY(cat.addMedium(3, 2, { 9 }));
        QVERIFY(cat.addMedium(4, 2, { 7 }));
        // Without an owner this medium still counts once for its type, but for no user.
        QVERIFY(cat.addMedium(5, 2, {}));
        QVERIFY(cat.addMedium(6, 3, { 8 }));
        QVERIFY(cat.addMedium(7, 4, { 9 }));
    }

    // The counts by the tables themselves, not by the view.
    QStringList typesBySql(Labeller& names) const
    {
        // The LEFT JOIN gives one row per pair of medium and owner, and one row for a medium
        // nobody owns. Audio is therefore 3: media 3 and 4 with one owner each, and medium 5 with
        // none. The second sort key settles ties by type key, not by label.
        QSqlQuery query(cat.db->admin());
        query.exec(QStringLiteral("SELECT t.name, COUNT(*) FROM sorvanite_materials m"
                                  " JOIN sorvanite_materialtypes t ON t.id = m.materialtypesId"
                                  " LEFT JOIN sorvanite_userownmaterials o ON o.materialsId = m.id"
                                  " GROUP BY t.id, t.name ORDER BY COUNT(*) DESC, t.name"));
        QStringList out;
        while (query.next()) {
            // value(0) yields an empty string for an empty list, so a type without a label is
            // dropped here instead of being listed under its key.
            const QString label = names.translateMaterialType(query.value(0).toString()).value(0);
            if (!label.isEmpty())
                out << label + QLatin1Char('=') + query.value(1).toString();
        }
        return out;
    }

    QStringList usersBySql() const
    {
        // Inner joins leave out users who own nothing, such as Zed, and media without an owner.
        // Equal counts are ordered by user name, which puts Adams before Me at 2 each.
        QSqlQuery query(cat.db->admin());
        query.exec(QStringLiteral("SELECT u.name, u.givenName, COUNT(*) FROM sorvanite_userownmaterials o"
                                  " JOIN sorvanite_users u ON u.id = o.usersId"
                                  " JOIN sorvanite_materials m ON m.id = o.materialsId"
                                  " GROUP BY u.id, u.name, u.givenName ORDER BY COUNT(*) DESC, u.name"));
        QStringList out;
        while (query.next()) {
            // The label is the name plus the first letter of the given name: "Smith, J" for John,
            // but plain "Adams" where the given name is empty or null.
            QString label = query.value(0).toString();
            if (!query.value(1).toString().isEmpty())
                label += QStringLiteral(", ") + query.value(1).toString().left(1);
            out << label + QLatin1Char('=') + query.value(2).toString();
        }
        return out;
    }

private slots:
    void initTestCase() { cat.setUp(QStringLiteral("statistics")); }
    // Qt Test calls this before each test function and each data row, so seed() can insert the
    // same fixed ids again and emptyCatalogue() finds no media.
    void init() { cat.reset(); }
    void cleanupTestCase() { cat.db.reset(); }

    void countsFollowTheCatalogue()
    {
        seed();
        Labeller names(Names);
        StatisticsSummary panel({ &names });

        // Ties: the type key ("testbook" before "testtrack"), the user's name.
        const QStringList types = { "Volume=3", "Audio=3", "Zeta=1" };
        const QStringList users = { "Smith, J=3", "Adams=2", "Me, I=2" };
        QCOMPARE(shown(panel.typeCounts), types);
        QCOMPARE(shown(panel.userCounts), users);
        QCOMPARE(typesBySql(names), types);
        QCOMPARE(usersBySql(), users);

        // The connection was closed before; the panel leaves it so.
        QVERIFY(!VSqlDatabase::database().isOpen());
        QCOMPARE(panel.objectName(), QStringLiteral("statisticsSummaryWidget"));
        QCOMPARE(panel.minimumSize(), QSize(200, 200));
    }

    void typeLabels_data()
    {
        QTest::addColumn<Plugins>("plugins");
        QTest::addColumn<QStringList>("types");

        // Only "testbook" has both a label and a description here. "testtrack" lacks the
        // description and "alpha" has an empty label, the two kinds of half answer.
        const QMap<QString, QStringList> german = { { "testbook", { "Buch", "Ein Buch" } },
                                                    { "testtrack", { "Stueck" } },
                                                    { "alpha", { "", "Ohne Namen" } } };
        // With no plugin there are no labels, so no type is listed, although the media are there
        // and the users are still counted.
        QTest::newRow("none") << Plugins() << QStringList();
        QTest::newRow("one") << Plugins{ Names }
                             << QStringList{ "Volume=3", "Audio=3", "Zeta=1" };
        // Plugin order matters: the complete "Buch" replaces "Volume", while the two half answers
        // leave "Audio" and "Zeta" from the earlier plugin in place.
        QTest::newRow("the later one decides") << Plugins{ Names, german }
                                               << QStringList{ "Buch=3", "Audio=3", "Zeta=1" };
        QTest::newRow("half answers do not count") << Plugins{ german, Names }
                                                   << QStringList{ "Volume=3", "Audio=3", "Zeta=1" };
        // No other plugin fills in for the half answers, so those two types vanish, as an unknown
        // type does.
        QTest::newRow("only half answers") << Plugins{ german }
                                           << QStringList{ "Buch=3" };
    }

    void typeLabels()
    {
        QFETCH(Plugins, plugins);
        QFETCH(QStringList, types);
        seed();
        // Owns the labellers while the list holds plain pointers to them. Growing the vector moves
        // the unique_ptrs, not the objects, so earlier pointers stay valid. Being declared before
        // the panel, it is also destroyed after it.
        std::vector<std::unique_ptr<Labeller>> owned;
        QList<MediaPlugin*> list;
        for (const auto& names : plugins) {
            owned.push_back(std::make_unique<Labeller>(names));
            list << owned.back().get();
        }
        StatisticsSummary panel(list);
        QCOMPARE(shown(panel.typeCounts), types);
        // Smith, Adams and Me own media, whatever the plugins say about the types.
        QCOMPARE(panel.userCounts.size(), 3);
    }

    void restrictNumberOfEntries_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("max");
        QTest::addColumn<QStringList>("expected");

        // The maximum includes "Others": at 5, four entries stay and the remaining four are summed
        // up.
        QTest::newRow("8 at 5") << 8 << 5 << QStringList{ "E1=1", "E2=2", "E3=3", "E4=4", "Others=26" };
        // Reaching the maximum is enough to fold: the fifth entry turns into "Others" although
        // five entries would fit.
        QTest::newRow("5 at 5") << 5 << 5 << QStringList{ "E1=1", "E2=2", "E3=3", "E4=4", "Others=5" };
        QTest::newRow("4 at 5") << 4 << 5 << QStringList{ "E1=1", "E2=2", "E3=3", "E4=4" };
        QTest::newRow("none") << 0 << 5 << QStringList();
        QTest::newRow("3 at 1") << 3 << 1 << QStringList{ "Others=6" };
        // A maximum of 0 gives the same result as 1: a single "Others" with 1 + 2 + 3 = 6.
        QTest::newRow("3 below 1") << 3 << 0 << QStringList{ "Others=6" };
    }

    void restrictNumberOfEntries()
    {
        QFETCH(int, count);
        QFETCH(int, max);
        QFETCH(QStringList, expected);
        StatisticsSummary panel({});
        QCOMPARE(shown(panel.restrictNumberOfEntries(numbered(count), max)), expected);
    }

    void slices()
    {
        StatisticsSummary panel({});
        const QColor background = panel.palette().color(QPalette::Current, QPalette::Window);

        // A single entry fills the whole circle around (500, 500). The points at x = 50 and x =
        // 950 lie outside it and must keep the window colour.
        const QImage one = panel.drawPie({ ValuePair(QStringLiteral("All"), 4) });
        QCOMPARE(one.size(), QSize(2500, 1000));
        QCOMPARE(QColor(one.pixel(300, 500)), QColor("darkRed"));
        QCOMPARE(QColor(one.pixel(700, 700)), QColor("darkRed"));
        QCOMPARE(QColor(one.pixel(50, 500)), background);
        QCOMPARE(QColor(one.pixel(950, 500)), background);
        QVERIFY(SummaryTest::chartLineIs(one, &panel, QStringLiteral("All - 100%"), QColor("darkRed"),
                                         100 + chartLineHeight(panel)));

        // A quarter, counter-clockwise from three o'clock, then the rest.
        const QImage two = panel.drawPie({ ValuePair(QStringLiteral("A"), 1), ValuePair(QStringLiteral("B"), 3) });
        // Image y grows downwards, so (650, 350) lies at 45 degrees, within A's 0 to 90. The next
        // two points lie at 135 and 315 degrees, both in B's share.
        QCOMPARE(QColor(two.pixel(650, 350)), QColor("darkRed"));
        QCOMPARE(QColor(two.pixel(350, 350)), QColor("darkGreen"));
        QCOMPARE(QColor(two.pixel(650, 650)), QColor("darkGreen"));
        QVERIFY(SummaryTest::chartLineIs(two, &panel, QStringLiteral("A - 25%"), QColor("darkRed"),
                                         100 + chartLineHeight(panel)));
    }

    void percentagesStandAlone()
    {
        StatisticsSummary panel({});
        const int h = chartLineHeight(panel);
        const QImage chart = panel.drawPie({ ValuePair(QStringLiteral("A"), 1), ValuePair(QStringLiteral("B"), 2) });
        // Shares are rounded to the nearest percent: 1 of 3 is 33.3, shown as 33, and 2 of 3 is
        // 66.7, shown as 67. Cutting off the decimals would give 66.
        QVERIFY(SummaryTest::chartLineIs(chart, &panel, QStringLiteral("A - 33%"), QColor("darkRed"), 100 + h));
        // The second legend line sits one line height plus a gap of 0.3 line heights below the
        // first. With h = 100 the first is at 200 and the second at 330.
        QVERIFY(SummaryTest::chartLineIs(chart, &panel, QStringLiteral("B - 67%"), QColor("darkGreen"),
                                         int(100 + h + h * 0.3f + h)));
        QVERIFY(SummaryTest::chartLineIs(chart, &panel, QStringLiteral("Total: 3"), windowText(panel), 899));
    }

    void totalLine_data()
    {
        QTest::addColumn<float>("total");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notText");
        // The total is shown with six significant digits: 999999 just fits, and one more switches
        // to the exponent form. These floats hold their whole numbers exactly, so the change comes
        // from formatting.
        QTest::newRow("below a million") << 999999.f << QStringLiteral("Total: 999999")
                                         << QStringLiteral("Total: 1e+06");
        QTest::newRow("a million") << 1000000.f << QStringLiteral("Total: 1e+06") << QStringLiteral("Total: 1000000");
        QTest::newRow("above") << 1234567.f << QStringLiteral("Total: 1.23457e+06")
                               << QStringLiteral("Total: 1234567");
    }

    void totalLine()
    {
        QFETCH(float, total);
        QFETCH(QString, text);
        QFETCH(QString, notText);
        StatisticsSummary panel({});
        const QImage chart = panel.drawPie({ ValuePair(QStringLiteral("All"), total) });
        QVERIFY(SummaryTest::chartLineIs(chart, &panel, text, windowText(panel), 899));
        // The other spelling must fail to match, which proves that the line check tells the two
        // texts apart.
        QVERIFY(!SummaryTest::chartLineIs(chart, &panel, notText, windowText(panel), 899));
    }

    void emptyCatalogue()
    {
        Labeller names(Names);
        StatisticsSummary panel({ &names });
        QVERIFY(panel.typeCounts.isEmpty());
        QVERIFY(panel.userCounts.isEmpty());
        const QColor background = panel.palette().color(QPalette::Current, QPalette::Window);
        // With no entries the image keeps its full size and shows a total of 0, but neither a
        // slice at the centre nor a legend line.
        for (const QImage& chart : { typeImage(panel), userImage(panel) }) {
            QCOMPARE(chart.size(), QSize(2500, 1000));
            QCOMPARE(QColor(chart.pixel(500, 500)), background);
            QCOMPARE(QColor(chart.pixel(1200, 150)), background);
            QVERIFY(SummaryTest::chartLineIs(chart, &panel, QStringLiteral("Total: 0"), windowText(panel), 899));
        }
    }

    void chartsOneAboveTheOther()
    {
        seed();
        Labeller names(Names);
        StatisticsSummary panel({ &names });
        auto* grid = qobject_cast<QGridLayout*>(panel.layout());
        QVERIFY(grid);
        int row, column, rows, columns;
        // getItemPosition() reports the row before the column, whereas QPoint takes x first, hence
        // the swapped arguments below.
        grid->getItemPosition(grid->indexOf(panel.typeChart), &row, &column, &rows, &columns);
        QCOMPARE(QPoint(column, row), QPoint(0, 0));
        grid->getItemPosition(grid->indexOf(panel.userChart), &row, &column, &rows, &columns);
        QCOMPARE(QPoint(column, row), QPoint(0, 1));
        // Volume (3 of 7) runs to about 154 degrees, Audio on past nine o'clock.
        QCOMPARE(QColor(typeImage(panel).pixel(300, 520)), QColor("darkGreen"));
    }

private:
    // Measures the line height for the expected legend positions. Size and weight must match the
    // font drawPie() uses, or the lines are looked for in the wrong place. The metrics come from a
    // painter on a pixmap because a point size depends on the device's resolution; the pixmap's
    // own size does not matter.
    static int chartLineHeight(const StatisticsSummary& panel)
    {
        QFont font = panel.font();
        font.setPointSize(75);
        font.setWeight(75);
        QPixmap pixmap(10, 10);
        QPainter painter(&pixmap);
        painter.setFont(font);
        return painter.fontMetrics().height();
    }
    // Taken from the panel's palette, so the expected colour follows the desktop's theme.
    static QColor windowText(const QWidget& panel) { return panel.palette().color(QPalette::Current, QPalette::WindowText); }
};

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestStatisticsSummary)
#include "tst_statisticssummary.moc"
