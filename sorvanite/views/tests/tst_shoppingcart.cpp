#include "cartfixture.h"

#include <vobject.h>
#include <vpartmainwindow.h>

#include <QDockWidget>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>

using namespace CartTest;

class TestShoppingCart : public QObject
{
    Q_OBJECT

private:
    CartFixture f;

private slots:
    void initTestCase() { f.setUp(QStringLiteral("shoppingcart")); }
    void cleanupTestCase() { f.tearDown(); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void eanMatching_data();
    void eanMatching();
    void keysActOnLastClickedRow();
    void contextMenu();
    void reloadForgetsOffersAndChoices();
    void totalLine();
    void firstMediumShowsDock();
    void dockWidth_data();
    void dockWidth();
    void unloadedShopIsSkipped();
};

// A row is the same medium only by a non-empty, equal EAN; each new row is
// searched once in every shop, and the shops get the cart's copy.
void TestShoppingCart::eanMatching_data()
{
    QTest::addColumn<QString>("firstEan");
    QTest::addColumn<QString>("secondEan");
    QTest::addColumn<int>("rows");

    const QString ean = QStringLiteral("4006381333931");
    QTest::newRow("equal EAN raises the quantity") << ean << ean << 1;
    QTest::newRow("different EANs") << ean << QStringLiteral("4000417020000") << 2;
    QTest::newRow("two media without EAN") << QString() << QString() << 2;
    QTest::newRow("one without EAN") << ean << QString() << 2;
}

void TestShoppingCart::eanMatching()
{
    QFETCH(QString, firstEan);
    QFETCH(QString, secondEan);
    QFETCH(int, rows);

    Medium* first = f.book(QStringLiteral("First"), firstEan);
    Medium* second = f.book(QStringLiteral("Second"), secondEan);
    f.cart->addMedium(first);
    f.cart->addMedium(second);

    QCOMPARE(f.rows(), rows);
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 0.00 "));
    QList<Medium*> copies;
    for (int r = 0; r < rows; ++r)
        copies << f.row(r);
    QCOMPARE(f.alpha->asked, copies);
    QCOMPARE(f.beta->asked, copies);
    QVERIFY(!copies.contains(first) && !copies.contains(second));
    QCOMPARE(f.row(0)->title(), QStringLiteral("First"));
    QCOMPARE(f.row(0)->min(QStringLiteral("EAN")), firstEan);

    // Each row holds one of the two: lowering once empties one row only.
    if (rows == 2) {
        f.click(f.row(1));
        QTest::keyClick(f.view(), Qt::Key_Minus);
        QCOMPARE(f.titles(), QStringList{ QStringLiteral("First") });
        QCOMPARE(f.total(), QStringLiteral("Total: 1 Items for 0.00 "));
    }
}

// "+", "-" and Delete act on the row last clicked, not on the row with the
// keyboard focus; before any click, and once that row is gone, they are the
// list's own keys.
void TestShoppingCart::keysActOnLastClickedRow()
{
    f.cart->addMedium(f.book(QStringLiteral("A"), QStringLiteral("4006381333931")));
    f.cart->addMedium(f.book(QStringLiteral("B"), QStringLiteral("4000417020000")));
    QCOMPARE(f.rows(), 2);
    Medium* a = f.row(0);
    Medium* b = f.row(1);

    for (Qt::Key key : { Qt::Key_Plus, Qt::Key_Minus, Qt::Key_Delete })
        QTest::keyClick(f.view(), key);
    QCOMPARE(f.titles(), (QStringList{ QStringLiteral("A"), QStringLiteral("B") }));
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 0.00 "));

    f.click(b);
    f.view()->setCurrentIndex(f.model()->indexFromMedium(a));
    QTest::keyClick(f.view(), Qt::Key_Plus);
    QTest::keyClick(f.view(), Qt::Key_Plus);
    QCOMPARE(f.total(), QStringLiteral("Total: 4 Items for 0.00 "));
    QTest::keyClick(f.view(), Qt::Key_Minus);
    QTest::keyClick(f.view(), Qt::Key_Minus);
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 0.00 "));
    // B is down to one: the next "-" takes it out.
    QTest::keyClick(f.view(), Qt::Key_Minus);
    QCOMPARE(f.titles(), QStringList{ QStringLiteral("A") });

    QTest::keyClick(f.view(), Qt::Key_Delete);
    QTest::keyClick(f.view(), Qt::Key_Plus);
    QCOMPARE(f.titles(), QStringList{ QStringLiteral("A") });
    QCOMPARE(f.total(), QStringLiteral("Total: 1 Items for 0.00 "));

    f.click(a);
    QTest::keyClick(f.view(), Qt::Key_Plus);
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 0.00 "));
    QTest::keyClick(f.view(), Qt::Key_Delete);
    QCOMPARE(f.rows(), 0);
    QVERIFY(!f.button(QStringLiteral("buyButton"))->isEnabled());
}

// The menu of a row: quantity entries for that row, and per shop its offers
// in the order received, with the current choice checked.
void TestShoppingCart::contextMenu()
{
    f.cart->addMedium(f.book(QStringLiteral("A"), QStringLiteral("4006381333931")));
    f.cart->addMedium(f.book(QStringLiteral("B"), QStringLiteral("4000417020000")));
    Medium* a = f.row(0);
    Medium* b = f.row(1);
    f.alpha->deliver(b, 10.0f, 1, false, QStringLiteral("EUR"));
    f.alpha->deliver(b, 6.99f, 2, true, QStringLiteral("EUR"));
    f.beta->deliver(b, 8.0f, 3, false, QStringLiteral("USD"));

    const QStringList alphaEntries{ QStringLiteral("shop:Alpha offer:Auto"), QStringLiteral("shop:Alpha offer:1;10.00"),
                                    QStringLiteral("shop:Alpha offer:2;6.99") };
    const QStringList betaEntries{ QStringLiteral("shop:Beta offer:Auto"), QStringLiteral("shop:Beta offer:3;8.00") };
    QStringList expected{ QStringLiteral("Increase Quantity"), QStringLiteral("Decrease Quantity"),
                          QStringLiteral("Remove Medium"), QStringLiteral("Offers"),
                          QStringLiteral("shop:NoShop offer:Auto") };
    const bool alphaFirst = f.lowShop() == f.alpha;
    expected << (alphaFirst ? QStringLiteral("Alpha") : QStringLiteral("Beta"))
             << (alphaFirst ? alphaEntries : betaEntries)
             << (alphaFirst ? QStringLiteral("Beta") : QStringLiteral("Alpha"))
             << (alphaFirst ? betaEntries : alphaEntries);

    {
        MenuPicker picker;
        f.openMenu(b);
        QVERIFY(picker.opened);
        QCOMPARE(picker.names(), expected);
        QCOMPARE(picker.entry(QStringLiteral("shop:Alpha offer:1;10.00")).text, QStringLiteral("1 x 10.00 EUR "));
        QCOMPARE(picker.entry(QStringLiteral("shop:Alpha offer:2;6.99")).text, QStringLiteral("2 x 6.99 EUR (Used)"));
        QCOMPARE(picker.entry(QStringLiteral("shop:Beta offer:3;8.00")).text, QStringLiteral("3 x 8.00 USD "));
        QVERIFY(picker.entry(QStringLiteral("shop:NoShop offer:Auto")).checked);
        QVERIFY(!picker.entry(QStringLiteral("shop:Alpha offer:Auto")).checked);
    }

    struct Step
    {
        QString pick;
        QString checked;
    };
    const QList<Step> steps{ { QStringLiteral("shop:Alpha offer:2;6.99"), QStringLiteral("shop:Alpha offer:2;6.99") },
                             { QStringLiteral("shop:Beta offer:Auto"), QStringLiteral("shop:Beta offer:Auto") },
                             { QStringLiteral("shop:NoShop offer:Auto"), QStringLiteral("shop:NoShop offer:Auto") } };
    for (const Step& step : steps) {
        {
            MenuPicker picker(step.pick);
            f.openMenu(b);
            QVERIFY2(picker.picked, qPrintable(step.pick));
        }
        MenuPicker picker;
        f.openMenu(b);
        QStringList checked;
        for (const MenuPicker::Entry& entry : qAsConst(picker.entries)) {
            if (entry.checked)
                checked << entry.name;
        }
        QCOMPARE(checked, QStringList{ step.checked });
    }

    // The quantity entries act on the row of the menu.
    for (const QString& pick : { QStringLiteral("Increase Quantity"), QStringLiteral("Increase Quantity"),
                                 QStringLiteral("Decrease Quantity") }) {
        MenuPicker picker(pick);
        f.openMenu(b);
        QVERIFY(picker.picked);
    }
    QCOMPARE(f.total(), QStringLiteral("Total: 3 Items for 16.00 USD"));
    {
        MenuPicker picker(QStringLiteral("Remove Medium"));
        f.openMenu(b);
        QVERIFY(picker.picked);
    }
    QCOMPARE(f.titles(), QStringList{ QStringLiteral("A") });
    {
        MenuPicker picker;
        f.openMenu(a);
        QVERIFY(picker.opened);
        QCOMPARE(picker.names().mid(3), (QStringList{ QStringLiteral("Offers"), QStringLiteral("shop:NoShop offer:Auto") }));
    }
    // Below the last row there is no medium and no menu.
    MenuPicker picker;
    emit f.view()->customContextMenuRequested(QPoint(5, f.view()->viewport()->height() - 2));
    QVERIFY(!picker.opened);
}

// Reloading keeps the quantities, forgets every offer and hand-made choice,
// and asks the shops again for every row.
void TestShoppingCart::reloadForgetsOffersAndChoices()
{
    Medium* original = f.book(QStringLiteral("A"), QStringLiteral("4006381333931"));
    f.cart->addMedium(original);
    f.cart->addMedium(original);
    Medium* a = f.row(0);
    f.alpha->deliver(a, 10.0f, 5);
    f.beta->deliver(a, 8.0f, 5);
    QCOMPARE(f.chosen(a).shop, f.beta);
    {
        MenuPicker picker(QStringLiteral("shop:Alpha offer:5;10.00"));
        f.openMenu(a);
        QVERIFY(picker.picked);
    }
    QCOMPARE(f.chosen(a).shop, f.alpha);
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 20.00 EUR"));

    // The shops answer only once the cart has forgotten the old offers.
    QString totalWhenAsked;
    f.alpha->answer = [&](Medium*) { totalWhenAsked = f.total(); };
    f.button(QStringLiteral("reloadButton"))->click();
    QCOMPARE(totalWhenAsked, QStringLiteral("Total: 2 Items for 0.00 "));
    QCOMPARE(f.alpha->asked, (QList<Medium*>{ a, a }));
    QCOMPARE(f.beta->asked, (QList<Medium*>{ a, a }));
    QVERIFY(f.delegate()->buyDataList().isEmpty());
    {
        MenuPicker picker;
        f.openMenu(a);
        QCOMPARE(picker.names().mid(3), (QStringList{ QStringLiteral("Offers"), QStringLiteral("shop:NoShop offer:Auto") }));
    }

    f.alpha->deliver(a, 10.0f, 5);
    f.beta->deliver(a, 8.0f, 5);
    QCOMPARE(f.chosen(a).shop, f.beta);
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 16.00 EUR"));
}

// Every wanted item counts; only chosen offers add to the sum, which is
// labelled with the first currency in key order, without conversion.
void TestShoppingCart::totalLine()
{
    Medium* original = f.book(QStringLiteral("A"), QStringLiteral("4006381333931"));
    f.cart->addMedium(original);
    f.cart->addMedium(original);
    f.cart->addMedium(f.book(QStringLiteral("B")));
    Medium* a = f.row(0);
    Medium* b = f.row(1);
    QCOMPARE(f.total(), QStringLiteral("Total: 3 Items for 0.00 "));

    f.alpha->deliver(a, 10.0f, 5, false, QStringLiteral("EUR"));
    QCOMPARE(f.total(), QStringLiteral("Total: 3 Items for 20.00 EUR"));

    f.alpha->deliver(b, 5.5f, 1, false, QStringLiteral("USD"));
    const QString first = std::less<Medium*>()(a, b) ? QStringLiteral("EUR") : QStringLiteral("USD");
    QCOMPARE(f.total(), QStringLiteral("Total: 3 Items for 25.50 ") + first);

    f.click(a);
    QTest::keyClick(f.view(), Qt::Key_Delete);
    QCOMPARE(f.total(), QStringLiteral("Total: 1 Items for 5.50 USD"));
    f.click(b);
    QTest::keyClick(f.view(), Qt::Key_Minus);
    QCOMPARE(f.rows(), 0);
    QCOMPARE(f.total(), QStringLiteral("Total: 0 Items for 0.00 "));
}

// The part starts the cart hidden in its dock; the first medium shows it and
// enables "Buy", and the view menu's entry follows the dock.
void TestShoppingCart::firstMediumShowsDock()
{
    delete f.cart;
    f.cart = new ShoppingCart(QList<SearchPlugin*>() << f.alpha << f.beta);
    VPartMainWindow window;
    VObject::connectByPass(&window, f.cart);
    f.cart->init(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("shoppingCartDockWidget"));
    QVERIFY(dock);
    QCOMPARE(dock->widget(), f.cart);
    QCOMPARE(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    QCOMPARE(dock->windowTitle(), QStringLiteral("Shopping Cart"));
    QVERIFY(dock->isHidden());
    QMenu* viewMenu = window.menu(QStringLiteral("viewMenu"));
    QVERIFY(viewMenu);
    QAction* entry = nullptr;
    for (QAction* action : viewMenu->actions()) {
        if (action->text() == QLatin1String("Shopping Cart"))
            entry = action;
    }
    QVERIFY(entry && entry->isCheckable());
    QVERIFY(!entry->isChecked());
    QVERIFY(!f.view());

    f.cart->addMedium(f.book(QStringLiteral("A")));
    QTRY_VERIFY(dock->isVisible());
    QTRY_VERIFY(entry->isChecked());
    QVERIFY(f.button(QStringLiteral("buyButton"))->isEnabled());
    QCOMPARE(f.rows(), 1);

    entry->trigger();
    QTRY_VERIFY(!dock->isVisible());
    f.cart = nullptr; // the window's dock owns it
}

void TestShoppingCart::dockWidth_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("shown by the first medium") << false;
    // Before any medium the cart has no inside yet.
    QTest::newRow("shown empty from the view menu") << true;
}

// The dock is wide enough for a total line and a card's offer, docked and
// floated, and floating keeps the cart's rows on show.
void TestShoppingCart::dockWidth()
{
    QFETCH(bool, fromMenu);

    delete f.cart;
    f.cart = new ShoppingCart(QList<SearchPlugin*>() << f.alpha << f.beta);
    VPartMainWindow window;
    window.resize(1280, 760);
    // The page beside the docks, which takes the width they leave.
    window.setCentralWidgetByPass(new QTableView);
    VObject::connectByPass(&window, f.cart);
    f.cart->init(true);
    // The window's dock owns the cart from here, also when a check fails.
    auto forget = qScopeGuard([this] { f.cart = nullptr; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("shoppingCartDockWidget"));
    QVERIFY(dock);
    const int needed = f.cart->fontMetrics().horizontalAdvance(QStringLiteral("Total: 10 Items for 1234.56 EUR"));

    if (fromMenu) {
        for (QAction* action : window.menu(QStringLiteral("viewMenu"))->actions()) {
            if (action->text() == QLatin1String("Shopping Cart"))
                action->trigger();
        }
        QTRY_VERIFY(dock->isVisible());
        QTRY_VERIFY2(f.cart->width() >= needed, qPrintable(QString::number(f.cart->width())));
    }
    f.cart->addMedium(f.book(QStringLiteral("A")));
    QTRY_VERIFY(dock->isVisible());
    QTRY_VERIFY2(f.view()->viewport()->width() >= needed, qPrintable(QString::number(f.view()->viewport()->width())));
    auto* total = f.cart->findChild<QLabel*>(QStringLiteral("sumLabel"));
    QVERIFY(total);
    QVERIFY(total->width() >= needed);

    dock->setFloating(true);
    QVERIFY(QTest::qWaitForWindowExposed(dock));
    QTRY_VERIFY2(f.view()->viewport()->width() >= needed, qPrintable(QString::number(f.view()->viewport()->width())));
    QVERIFY(f.view()->isVisible());
    QCOMPARE(f.rows(), 1);
    QVERIFY(!f.view()->visualRect(f.model()->index(0, 0)).isEmpty());
    QVERIFY(total->isVisible() && total->width() >= needed);
}

// An unloaded shop is not asked again, and its offers leave the choice at
// once: a medium only it offered shows no offer any more and is not bought.
void TestShoppingCart::unloadedShopIsSkipped()
{
    f.cart->addMedium(f.book(QStringLiteral("A"), QStringLiteral("4006381333931")));
    f.cart->addMedium(f.book(QStringLiteral("B"), QStringLiteral("4000417020000")));
    Medium* a = f.row(0);
    Medium* b = f.row(1);
    f.alpha->deliver(a, 10.0f);
    f.beta->deliver(a, 7.0f);
    f.beta->deliver(b, 4.0f);
    QCOMPARE(f.chosen(a).shop, f.beta);
    QCOMPARE(f.chosen(b).shop, f.beta);
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 11.00 EUR"));

    delete f.beta;
    f.beta = nullptr;
    QCOMPARE(f.chosen(a).shop, f.alpha);
    QVERIFY(!f.delegate()->buyDataList().contains(b));
    QCOMPARE(f.total(), QStringLiteral("Total: 2 Items for 10.00 EUR"));

    f.cart->addMedium(f.book(QStringLiteral("C")));
    QCOMPARE(f.alpha->asked.size(), 3);

    f.alpha->accept = true;
    f.button(QStringLiteral("buyButton"))->click();
    QCOMPARE(purchaseLog(), QStringList{ QStringLiteral("Alpha") });
    QCOMPARE(f.titles(), (QStringList{ QStringLiteral("B"), QStringLiteral("C") }));
}

QTEST_MAIN(TestShoppingCart)
#include "tst_shoppingcart.moc"
