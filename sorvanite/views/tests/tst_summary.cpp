/*
 * Runs the overview page, Summary, against a test database and checks its layout, its loan table
 * and its charts. The test object keeps one catalogue for the whole run and empties it before each
 * test, so a test seeds just the rows it needs. The loan tests share one path: seedLoan stores a
 * request, lendInTable edits it in the page's model, and the page's end, by deletion, replacement
 * or closing of the window, is what writes the edit. The database is therefore read both before
 * and after that moment.
 */
#include "tst_summaryfixture.h"

#include "views/loansummary.h"
#include "views/statisticssummary.h"
#include "views/summary.h"

#include <vpartmainwindow.h>
#include <vscaledimage.h>
#include <vtableview.h>

#include <QBoxLayout>
#include <QPointer>
#include <QScrollArea>

using SummaryTest::Labeller;

namespace {

// The key is the type that seedLoan stores, so the plug-in stub has names for the seeded medium's
// type.
const QMap<QString, QStringList> Names = { { "testbook", { "Volume", "A book" } } };

// Lists the horizontal titles in the model's column order, so a position in the list is also a
// column number.
QStringList headers(const QAbstractItemModel* model)
{
    QStringList out;
    for (int column = 0; column < model->columnCount(); ++column)
        out << model->headerData(column, Qt::Horizontal).toString();
    return out;
}

int columnOf(const QAbstractItemModel* model, const QString& header)
{
    // A title that is missing gives -1, which lendInTable checks before it builds an index from
    // the result.
    return headers(model).indexOf(header);
}

}

class TestSummary : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests; init resets it before each one and before each data row, so no test
    // sees another's rows.
    SummaryTest::Catalogue cat;
    Labeller names{ Names };

    // The loan table of a page.
    static QAbstractItemModel* loans(Summary* page)
    {
        // Gives null when the panel or its table is missing, so a test can verify the model before
        // using it.
        auto* panel = page->findChild<LoanSummary*>(QStringLiteral("loanSummary"));
        auto* view = panel ? panel->findChild<VTableView*>() : nullptr;
        return view ? view->model() : nullptr;
    }

    // Reads the database, not the model. It needs exactly one loan row to be meaningful, which
    // seedLoan provides.
    int loanStatus() const { return cat.db->scalar(QStringLiteral("SELECT status FROM sorvanite_loanedmaterials")).toInt(); }

    // Smith asked to borrow "Medium 1", which the current user owns.
    void seedLoan()
    {
        // Relies on init having stored user 7. The rows the loan refers to go in first, because
        // reset has switched the foreign key checks on again.
        QVERIFY(cat.addUser(8, QStringLiteral("Smith"), QStringLiteral("John")));
        QVERIFY(cat.addType(1, QStringLiteral("testbook")));
        QVERIFY(cat.addMedium(1, 1, { 7 }));
        QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, recipientId,"
                                            " status, loanedUntil) VALUES (1, 7, 8, 1, '0000-00-00 00:00:00')")));
    }

    // Lends the requested medium in the page's loan table.
    void lendInTable(Summary* page)
    {
        QAbstractItemModel* model = loans(page);
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 1);
        const int status = columnOf(model, QStringLiteral("Status"));
        QVERIFY(status >= 0);
        // Status 3 goes into the model only. The stored status must still be 1 afterwards, which
        // shows that the edit waits for the page to end.
        QVERIFY(model->setData(model->index(0, status), 3u));
        QCOMPARE(loanStatus(), 1);
    }

    // An overview shown in the window as the program shows it, its messages
    // passed on, with the requested medium lent in its loan table.
    Summary* lentOnPageOf(VPartMainWindow* window)
    {
        // The messages are connected before the page is placed. Nothing here deletes the page: the
        // tests expect the window to do so when it is replaced or the window closes.
        auto* page = new Summary({ &names });
        VObject::connectByPass(window, page);
        window->setCentralWidgetByPass(page);
        lendInTable(page);
        return page;
    }

private slots:
    // The database is set up once for the run, while init only empties the tables and so keeps
    // each test quick.
    void initTestCase() { cat.setUp(QStringLiteral("summary")); }
    void init() { cat.reset(); }
    void cleanupTestCase() { cat.db.reset(); }

    void gridShape_data()
    {
        // In each case the rows are just enough for the panels: 5 panels in 2 columns need 3 rows,
        // 12 in 4 columns need 3, and no panels give a size of 0 by 0.
        QTest::addColumn<int>("panels");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 1 << 1;
        QTest::newRow("2") << 2 << 1 << 2;
        QTest::newRow("3") << 3 << 2 << 2;
        QTest::newRow("4") << 4 << 2 << 2;
        QTest::newRow("5") << 5 << 2 << 3;
        QTest::newRow("7") << 7 << 3 << 3;
        QTest::newRow("12") << 12 << 4 << 3;
    }

    void gridShape()
    {
        QFETCH(int, panels);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QCOMPARE(Summary::gridShape(panels), QSize(columns, rows));
    }

    // One column: the loan table above the statistics, inside a scroll area.
    void pageLayout()
    {
        // The page has two panels, so this is the "2" case of gridShape seen in real layouts: one
        // column with two rows.
        Summary page({ &names });
        QCOMPARE(page.objectName(), QStringLiteral("summaryWidget"));
        auto* scroll = page.findChild<QScrollArea*>();
        QVERIFY(scroll);
        QVERIFY(scroll->widgetResizable());
        QWidget* content = scroll->widget();
        QVERIFY(content);
        auto* columns = qobject_cast<QHBoxLayout*>(content->layout());
        QVERIFY(columns);
        QCOMPARE(columns->count(), 1);
        auto* column = qobject_cast<QVBoxLayout*>(columns->itemAt(0)->layout());
        QVERIFY(column);
        QCOMPARE(column->count(), 2);
        QCOMPARE(column->itemAt(0)->widget()->objectName(), QStringLiteral("loanSummary"));
        QCOMPARE(column->itemAt(1)->widget()->objectName(), QStringLiteral("statisticsSummaryWidget"));
        QCOMPARE(column->itemAt(0)->widget()->parentWidget(), content);
        QCOMPARE(column->itemAt(1)->widget()->parentWidget(), content);
    }

    void loanTableHeaders_data()
    {
        QTest::addColumn<bool>("knownUser");
        QTest::addColumn<QStringList>("expected");
        // Without a known user the table has the same five columns but no "Medium" in front.
        const QStringList five = { "Owner", "Loaner", "Status", "Due Date", "Last Change" };
        QTest::newRow("current user") << true << QStringList(QStringList{ "Medium" } + five);
        QTest::newRow("login matches no user") << false << five;
    }

    void loanTableHeaders()
    {
        QFETCH(bool, knownUser);
        QFETCH(QStringList, expected);
        // Replaces the reset done by init, and has to come before the page is built so that its
        // model meets the right user table.
        cat.reset(knownUser);
        Summary page({ &names });
        QAbstractItemModel* model = loans(&page);
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(headers(model), expected);
    }

    void loanEditStoredWhenPageIsDeleted()
    {
        seedLoan();
        auto* page = new Summary({ &names });
        lendInTable(page);
        delete page;
        QCOMPARE(loanStatus(), 3);
        // One row with the same recipient shows that the edit changed the loan in place instead of
        // adding another.
        QCOMPARE(cat.db->scalar(QStringLiteral("SELECT COUNT(*) FROM sorvanite_loanedmaterials")).toInt(), 1);
        QCOMPARE(cat.db->scalar(QStringLiteral("SELECT recipientId FROM sorvanite_loanedmaterials")).toInt(), 8);
    }

    void loanEditStoredWhenPageIsReplaced()
    {
        seedLoan();
        VPartMainWindow window;
        QPointer<Summary> first = lentOnPageOf(&window);

        // A fresh overview replaces the old one; the old one's edits are
        // written as it goes, so the page after it shows them.
        auto* second = new Summary({ &names });
        window.setCentralWidgetByPass(second);
        // The old page is gone as soon as the call returns, so the stored status can be read
        // without running the event loop.
        QVERIFY(first.isNull());
        QCOMPARE(loanStatus(), 3);
        QCOMPARE(window.centralWidget(), second);
        // The second page was constructed before the edit was written. The third is constructed
        // after it, so it has to show status 3.
        auto* third = new Summary({ &names });
        window.setCentralWidgetByPass(third);
        QAbstractItemModel* model = loans(third);
        QCOMPARE(model->data(model->index(0, columnOf(model, QStringLiteral("Status")))).toUInt(), 3u);
    }

    // Smith cancels his request while the owner lends it in the table; the
    // owner's edit, written as the page goes, is refused, and the window
    // tells why.
    void loanEditRefusedWhenPageIsReplaced()
    {
        seedLoan();
        VPartMainWindow window;
        QPointer<Summary> first = lentOnPageOf(&window);
        // Changes the row behind the page's back: the page loaded status 1, so its save now meets
        // 6 and must leave that value alone.
        QVERIFY(cat.db->exec(QStringLiteral("UPDATE sorvanite_loanedmaterials SET status=6")));

        window.setCentralWidgetByPass(new Summary({ &names }));
        QVERIFY(first.isNull());
        QCOMPARE(loanStatus(), 6);
        QCOMPARE(window.messages().size(), 1);
        QCOMPARE(window.messages().first().first, int(Vormak::Error));
        QCOMPARE(window.messages().first().second,
                 QStringLiteral("Could not store the loan of \"Medium 1\": another user has changed the field "
                                "\"Status\" since it was loaded here. Nothing of this save was stored; reload and "
                                "enter your changes again."));
    }

    // Closing the main window tears the overview down first, so its loan
    // edits are written while the connection is still there.
    void loanEditStoredWhenWindowCloses()
    {
        seedLoan();
        VPartMainWindow window;
        QPointer<Summary> page = new Summary({ &names });
        VObject::connectByPass(&window, page);
        window.setCentralWidgetByPass(page);
        window.show();
        lendInTable(page);
        QVERIFY(window.close());
        // The window object still exists here, so a null page proves that closing, not the
        // window's destructor, deleted it.
        QVERIFY(page.isNull());
        QCOMPARE(loanStatus(), 3);
    }

    void emptyCatalogue()
    {
        Summary page({ &names });
        const QList<VScaledImage*> charts = page.findChildren<VScaledImage*>();
        QCOMPARE(charts.size(), 2);
        auto* panel = page.findChild<StatisticsSummary*>();
        const QColor background = panel->palette().color(QPalette::Current, QPalette::Window);
        const QColor text = panel->palette().color(QPalette::Current, QPalette::WindowText);
        // With nothing to count, the point (500, 500) keeps the panel's background, and the text
        // band to the right of x = 1000 must read "Total: 0" on baseline 899.
        for (VScaledImage* chart : charts) {
            const QImage image = chart->image();
            QCOMPARE(QColor(image.pixel(500, 500)), background);
            QVERIFY(SummaryTest::chartLineIs(image, panel, QStringLiteral("Total: 0"), text, 899));
        }
    }
};

QTEST_MAIN(TestSummary)
#include "tst_summary.moc"
