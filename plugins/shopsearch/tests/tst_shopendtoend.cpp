// A medium goes from the shopping cart through the real shop plug-in to the
// purchase page: offers from the fake shop, the cart's choice, the remote
// cart and the checkout; the cart closing with the main window while the
// shop waits; a failed search from the search dock. And without an HMAC
// provider nothing leaves for the shop at all.

#include "withoutprovider.h"
#include "amazonfixture.h"
#include "dockedsearch.h"
#include "shopreplies.h"

#include "purchase.h"

#include "model/sqlconstraint.h"
#include "widgets/delegateshoppingcart.h"

#include <vopenfileexternal.h>
#include <vormak.h>
#include <vpartmainwindow.h>
#include <vpushbutton.h>
#include <vsqldatabase.h>
#include <hangbound.h>

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const char childMarker[] = "SORV_SHOPENDTOEND_NO_PROVIDER";
const char exitChildMarker[] = "SORV_SHOPENDTOEND_EXIT_CHILD";

const QString missingCrypto = QStringLiteral(
    "The signature can not be created due to missing crypting features!\n"
    "Check your QCA2 installation (e.g. with qcatool2) and espacially the qca-ossl plugin.");

const QString ean = QStringLiteral("9783499135996");

using ShopTest::CartBook;
using ShopTest::DockedSearch;

}

class TestShopEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void cartBuysChosenOffer();
    void cartGoesDuringPurchase_data();
    void cartGoesDuringPurchase();
    void cartGoesDuringOfferWait();
    void failedSearchShowsInStatusLine_data();
    void failedSearchShowsInStatusLine();
    void refusedReplyLeavesShopAsNew_data();
    void refusedReplyLeavesShopAsNew();
    void withoutProvider();

private:

    void routeShop();
    // Presses `button` ("buy" or "cancel") of the purchase window once the
    // remote cart has been checked, after running `before`.
    void pressPurchaseWindow(QTimer& presser, const QString& button, const std::function<void()>& before);

    ShopTest::Fixture fixture;
    Amazon* plugin = nullptr;
    ShopTest::RemoteCart remoteCart;
    QList<SorvTest::HttpRequest> offerRequests;
    QStringList opened;
};

void TestShopEndToEnd::initTestCase()
{
    qRegisterMetaType<BuyData>();
    if (qEnvironmentVariableIsEmpty(childMarker))
        QVERIFY2(ItemSearch::checkQCA(), "the qca-ossl provider is needed for these tests");
    fixture.setUp(QStringLiteral("shopendtoend"));
    plugin = fixture.plugin.get();
    VOpenFileExternal::setHandler([this](const QString& file, const QString&) {
        opened << file;
        return true;
    });
}

void TestShopEndToEnd::init()
{
    fixture.reset();
    remoteCart = ShopTest::RemoteCart();
    offerRequests.clear();
    opened.clear();
    routeShop();
}

void TestShopEndToEnd::cleanupTestCase()
{
    VOpenFileExternal::setHandler(VOpenFileExternal::Handler());
    fixture.tearDown();
}

// One address for both: offer requests get the offers of the book, cart
// operations go to the remote cart.
void TestShopEndToEnd::routeShop()
{
    using ShopTest::merchantNamed;
    const QByteArray item = ShopTest::offerItem({ { merchantNamed("Amazon.de"), "New", "L-NEW", 1299, 3 },
                                                  { merchantNamed("Amazon.de"), "Used", "L-USED", 500, 1 },
                                                  { merchantNamed("Other Shop"), "New", "L-OTHER", 399, 9 } });
    remoteCart.catalogue.insert(QStringLiteral("L-NEW"), ShopTest::Article{ QStringLiteral("B00TEST"), 1299, QStringLiteral("EUR") });
    remoteCart.catalogue.insert(QStringLiteral("L-USED"), ShopTest::Article{ QStringLiteral("B00TEST"), 500, QStringLiteral("EUR") });
    remoteCart.purchaseUrl = QStringLiteral("https://127.0.0.1/gp/cart?cart-77");
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), [this, item](const SorvTest::HttpRequest& request) {
        if (ShopTest::isCartOperation(request))
            return remoteCart.answer(request);
        offerRequests << request;
        return SorvTest::HttpResponse(200, ShopTest::offerPage(3, 1, item), "text/xml");
    });
}

void TestShopEndToEnd::cartBuysChosenOffer()
{
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);
    QSignalSpy shopErrors(plugin, &Amazon::error);

    VPartMainWindow window;
    auto* cart = new ShoppingCart(QList<SearchPlugin*>() << plugin);
    VObject::connectByPass(&window, cart);
    cart->init(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    CartBook book;
    book.setTitle(QStringLiteral("Dune"));
    book.setMIN(ean, QStringLiteral("EAN"));
    cart->addMedium(&book);
    auto* dock = window.findChild<QDockWidget*>(QStringLiteral("shoppingCartDockWidget"));
    QVERIFY(dock && dock->isVisible());

    // The shop delivers its cheapest new and used offer; the used one lies
    // within the used-price borders and wins.
    auto* view = cart->findChild<ShoppingCartListView*>();
    QVERIFY(view);
    auto* delegate = qobject_cast<DelegateShoppingCart*>(view->itemDelegate());
    QVERIFY(delegate);
    QVERIFY(QTest::qWaitFor([&] { return !delegate->buyDataList().isEmpty(); }, SorvTest::hangBound(15000)));
    QCOMPARE(offerRequests.size(), 1);
    const QString asked = QString::fromUtf8(offerRequests.first().body);
    QVERIFY2(asked.contains(QStringLiteral("<ns1:Keywords>%1</ns1:Keywords>").arg(ean)), qPrintable(asked));
    QVERIFY(asked.contains(QLatin1String("<ns1:ResponseGroup>OfferFull</ns1:ResponseGroup>")));
    const BuyData chosen = delegate->buyDataList().first();
    QCOMPARE(chosen.shop, static_cast<SearchPlugin*>(plugin));
    QVERIFY(chosen.used);
    QCOMPARE(chosen.price, 5.0f);
    QVERIFY2(chosen.shopData.contains(QLatin1String("<OfferListingId>L-USED</OfferListingId>")), qPrintable(chosen.shopData));
    auto* sum = cart->findChild<QLabel*>(QStringLiteral("sumLabel"));
    QVERIFY(sum);
    QCOMPARE(sum->text(), QStringLiteral("Total: 1 Items for 5.00 EUR"));

    // The purchase window is pressed once the remote cart has been checked;
    // a window that never gets there is cancelled, so that the test ends.
    bool buyPressed = false;
    QElapsedTimer waited;
    waited.start();
    QTimer presser;
    connect(&presser, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* purchaseWindow = qobject_cast<Purchase*>(widget);
            if (!purchaseWindow || !purchaseWindow->isVisible())
                continue;
            if (purchaseWindow->buyButton->isEnabled()) {
                presser.stop();
                buyPressed = true;
                purchaseWindow->buyButton->click();
            } else if (waited.elapsed() > 20000) {
                presser.stop();
                purchaseWindow->cancelButton->click();
            }
            return;
        }
    });
    presser.start(10);
    // The bought medium is new: the dialog for unsaved media offers to store it.
    QStringList unsaved;
    answerer.answerWith([&unsaved](QWidget* dialog) {
        auto* table = dialog->findChild<QTableView*>(QStringLiteral("tableView"));
        auto* model = table ? qobject_cast<MediaModel*>(table->model()) : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            Medium* medium = model->mediumFromIndex(model->index(row, 0));
            unsaved << QStringLiteral("%1 %2").arg(medium->title()).arg(medium->boughtPrice(), 0, 'f', 2);
        }
        qobject_cast<QDialog*>(dialog)->reject();
    });

    auto* cartBuy = cart->findChild<VPushButton*>(QStringLiteral("buyButton"));
    QVERIFY(cartBuy && cartBuy->isEnabled());
    cartBuy->click();

    QVERIFY(buyPressed);
    QVERIFY(shopErrors.isEmpty());
    QCOMPARE(remoteCart.posted.size(), 2);
    QCOMPARE(remoteCart.posted.at(0).kind, ShopTest::RemoteCart::Create);
    QCOMPARE(remoteCart.posted.at(0).items, (QList<QPair<QString, int>>{ { QStringLiteral("L-USED"), 1 } }));
    QCOMPARE(remoteCart.posted.at(1).kind, ShopTest::RemoteCart::Get);
    QVERIFY(remoteCart.posted.at(1).body.contains("cart-77"));
    QCOMPARE(opened, QStringList{ remoteCart.purchaseUrl });

    // Bought: out of the cart, and offered for storing with its price.
    QCOMPARE(view->model()->rowCount(), 0);
    QVERIFY(delegate->buyDataList().isEmpty());
    QVERIFY(!cartBuy->isEnabled());
    QCOMPARE(answerer.answered().size(), 1);
    QCOMPARE(answerer.answered().first().title, QStringLiteral("Insert Unsaved Media"));
    QCOMPARE(unsaved, QStringList{ QStringLiteral("Dune 5.00") });
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(topLevels.cbegin(), topLevels.cend(), [](QWidget* widget) { return qobject_cast<Purchase*>(widget); }));
    QVERIFY(window.messages().isEmpty());
    QCOMPARE(offerRequests.size(), 1);
}

void TestShopEndToEnd::pressPurchaseWindow(QTimer& presser, const QString& button, const std::function<void()>& before)
{
    connect(&presser, &QTimer::timeout, this, [&presser, button, before] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* purchaseWindow = qobject_cast<Purchase*>(widget);
            if (!purchaseWindow || !purchaseWindow->isVisible() || !purchaseWindow->buyButton->isEnabled())
                continue;
            presser.stop();
            before();
            (button == QLatin1String("buy") ? purchaseWindow->buyButton : purchaseWindow->cancelButton)->click();
            return;
        }
    });
    presser.start(10);
}

void TestShopEndToEnd::cartGoesDuringPurchase_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("then the user buys") << "buy";
    QTest::newRow("then the user cancels") << "cancel";
}

// The part deletes the cart when the main window closes; the purchase window
// of the shop may still be open then, and the cart's purchase is waiting on it.
void TestShopEndToEnd::cartGoesDuringPurchase()
{
    QFETCH(QString, button);
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);

    VPartMainWindow window;
    QPointer<ShoppingCart> cart = new ShoppingCart(QList<SearchPlugin*>() << plugin);
    VObject::connectByPass(&window, cart);
    cart->init(true);
    CartBook book;
    book.setTitle(QStringLiteral("Dune"));
    book.setMIN(ean, QStringLiteral("EAN"));
    cart->addMedium(&book);
    auto* delegate = qobject_cast<DelegateShoppingCart*>(cart->findChild<ShoppingCartListView*>()->itemDelegate());
    QVERIFY(QTest::qWaitFor([&] { return !delegate->buyDataList().isEmpty(); }, SorvTest::hangBound(15000)));

    QTimer presser;
    pressPurchaseWindow(presser, button, [&cart] { delete cart.data(); });
    auto* cartBuy = cart->findChild<VPushButton*>(QStringLiteral("buyButton"));
    QVERIFY(cartBuy && cartBuy->isEnabled());
    cartBuy->click();

    QVERIFY(cart.isNull());
    // Abandoned: nothing offered for storing, no bought price written.
    QVERIFY(answerer.answered().isEmpty());
    QVERIFY(window.messages().isEmpty());
    QCOMPARE(opened, button == QLatin1String("buy") ? QStringList{ remoteCart.purchaseUrl } : QStringList());
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<Purchase*>(widget))
            widget->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The second medium's offers wait for the first one's request, which the
// shop does not answer; meanwhile the main window closes and takes the cart
// with its media.
void TestShopEndToEnd::cartGoesDuringOfferWait()
{
    // Room for the TLS handshake of a loaded machine: the request has to
    // reach the shop before its time runs out.
    ItemSearch::setTransferTimeoutForTesting(2000);
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), [this](const SorvTest::HttpRequest& request) {
        offerRequests << request;
        return SorvTest::HttpResponse::neverAnswer();
    });
    VPartMainWindow window;
    QPointer<ShoppingCart> cart = new ShoppingCart(QList<SearchPlugin*>() << plugin);
    VObject::connectByPass(&window, cart);
    cart->init(true);
    CartBook first;
    first.setTitle(QStringLiteral("Dune"));
    CartBook second;
    second.setTitle(QStringLiteral("Dune Messiah"));
    cart->addMedium(&first);
    QVERIFY(fixture.shop->waitForRequests(1));

    QSignalSpy shopErrors(plugin, &Amazon::error);
    QSignalSpy ended(plugin, &Amazon::requestEnded);
    cart->addMedium(&second);
    delete cart.data();

    // The first request ends with its timeout; the waiting one starts from
    // the event loop after that, and finds its medium gone.
    QVERIFY(ended.wait(10000));
    QCoreApplication::sendPostedEvents(plugin, QEvent::MetaCall);
    QCOMPARE(offerRequests.size(), 1);
    QVERIFY(shopErrors.isEmpty());
    QVERIFY(window.messages().isEmpty());
}

void TestShopEndToEnd::failedSearchShowsInStatusLine_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("status");
    QTest::newRow("connection refused") << true << "The Amazon search failed: Connection Refused";
    QTest::newRow("no answer") << false << "The Amazon search failed: Timeout";
}

// From the search dock of a main window, as the application part joins
// them: the dock to the window, the shop's messages to the window.
void TestShopEndToEnd::failedSearchShowsInStatusLine()
{
    QFETCH(bool, refused);
    QFETCH(QString, status);

    if (refused) {
        // A port that was free a moment ago: nobody listens there.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        AmazonIdentity::setLocaleHost(QStringLiteral("DE"), QStringLiteral("127.0.0.1:%1").arg(port));
    } else {
        ItemSearch::setTransferTimeoutForTesting(2000);
        fixture.shop->setMode(SorvTest::HttpServer::NeverAnswer);
    }
    QVERIFY(ShopTest::prepareDockSearch(*fixture.db));

    DockedSearch docked(plugin);
    VPartMainWindow& window = docked.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    docked.searchBook(QStringLiteral("Nowhere to be found"));
    QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(), status, SorvTest::hangBound(15000));
    QCOMPARE(fixture.shop->requestCount(), refused ? 0 : 1);
    disconnect(plugin, nullptr, &window, nullptr);
}

void TestShopEndToEnd::refusedReplyLeavesShopAsNew_data()
{
    QTest::addColumn<SorvTest::HostileReply>("reply");
    QTest::addColumn<QString>("refusal");

    const QString refused = QStringLiteral("Could not convert data into an XML-DOM-Document.\n");
    const QString tooDeep = refused + QStringLiteral("The document is nested deeper than 256 levels.");
    const QString tooLarge = refused + QStringLiteral("The document is larger than 8 MB.");
    auto fixed = [](const QByteArray& body) {
        return SorvTest::HostileReply{ [body] { return SorvTest::HttpResponse(200, body, "text/xml"); } };
    };
    const QByteArray good = ShopTest::itemPage(1, 1, ShopTest::titledItem("Half"));
    QTest::newRow("nested 300 deep") << fixed(SorvTest::nested(300)) << tooDeep;
    QTest::newRow("nested 30000 deep") << fixed(SorvTest::nested(30000)) << tooDeep;
    QTest::newRow("9 MB, length announced")
        << fixed(ShopTest::itemPage(1, 1, "<Item><ASIN>" + QByteArray(9 * 1024 * 1024, 'x') + "</ASIN></Item>"))
        << tooLarge;
    QTest::newRow("50 MB, length not announced")
        << SorvTest::HostileReply{ [] { return SorvTest::fiftyMegabytes(false); } } << tooLarge;
    QTest::newRow("half a reply") << fixed(good.left(good.size() / 2)) << refused + QStringLiteral("Error in Line ");
}

// In a child process, so that its end is seen: after a refused reply the
// shop is as good as new, finds the items of the next search, and the
// process ends cleanly with its window closed and its plug-in deleted.
void TestShopEndToEnd::refusedReplyLeavesShopAsNew()
{
    if (qEnvironmentVariableIsEmpty(exitChildMarker)) {
        QByteArray output;
        QVERIFY2(ShopTest::rowPassesInChild(exitChildMarker, "TestShopEndToEnd", &output), output.constData());
        return;
    }

    QFETCH(SorvTest::HostileReply, reply);
    QFETCH(QString, refusal);
    QVERIFY(ShopTest::prepareDockSearch(*fixture.db));
    // With the shop's log docked in the window, as a user who reads it has it.
    fixture.setSetting(QStringLiteral("showLogs"), true);
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), [reply](const SorvTest::HttpRequest&) { return reply.make(); });

    // The mapping dialog asks before each search and keeps the stored pairs.
    DockedSearch docked(plugin);
    VPartMainWindow& window = docked.window;
    SearchWidget* dock = docked.dock;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy messages(&window, &VPartMainWindow::messageShown);
    QSignalSpy ended(plugin, &Amazon::requestEnded);

    docked.searchBook(QStringLiteral("Refused"));
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), SorvTest::hangBound(20000));
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toInt(), int(Vormak::Error));
    const QString shown = messages.first().at(1).toString();
    QVERIFY2(shown.startsWith(refusal), qPrintable(shown));
    // In a box in front of the window.
    const auto boxShown = [&] {
        const QList<SorvTest::DialogAnswerer::Record> boxes = docked.answerer.answered();
        return std::any_of(boxes.cbegin(), boxes.cend(), [&](const SorvTest::DialogAnswerer::Record& box) {
            return box.className == QLatin1String("QMessageBox") && box.text == shown;
        });
    };
    QTRY_VERIFY(boxShown());

    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("Found again")), "text/xml"));
    messages.clear();
    dock->titleEdit->setText(QStringLiteral("Found again"));
    dock->searchButton->click();
    // The result table shows the shop's item.
    QTableView* table = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((table = window.centralWidget() ? window.centralWidget()->findChild<QTableView*>() : nullptr)
                                 && table->model() && table->model()->rowCount() == 1, SorvTest::hangBound(20000));
    QStringList cells;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        cells << table->model()->index(0, column).data().toString();
    QVERIFY2(cells.contains(QStringLiteral("Found again")), qPrintable(cells.join(QLatin1Char('|'))));
    QCOMPARE(messages.size(), 0);
    QCOMPARE(fixture.shop->requestCount(), 2);

    // As the program ends: the window closes, then the plug-in goes with
    // the fixture, then the application.
    window.close();
    disconnect(plugin, nullptr, &window, nullptr);
}

// QCA finds its providers once per process, so this runs again in a child
// process that QCA may not load plug-ins in.
void TestShopEndToEnd::withoutProvider()
{
    if (!qEnvironmentVariableIsEmpty(childMarker)) {
        QVERIFY(!ItemSearch::checkQCA());
        SorvTest::DialogAnswerer answerer;
        answerer.setRejectUnexpected(true);
        QSignalSpy errors(plugin, &Amazon::error);
        QSignalSpy offers(plugin, &Amazon::foundBuyData);

        CartBook book;
        book.setTitle(QStringLiteral("Dune"));
        book.setMIN(ean, QStringLiteral("EAN"));
        plugin->recieveBuyData(&book);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), missingCrypto);

        ShopTest::ShopModel results;
        SqlConstraint title;
        title.setConstraint(QStringLiteral("title LIKE ?"));
        title.addBindValue(QStringLiteral("Dune"));
        QVERIFY(!plugin->search(&results, { title }));
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.at(1).at(0).toString(), missingCrypto);
        QCOMPARE(results.rowCount(), 0);

        BuyData offer;
        offer.medium = &book;
        offer.shop = plugin;
        offer.found = true;
        offer.price = 5.0f;
        offer.currency = QStringLiteral("EUR");
        offer.quantity = 1;
        offer.shopData = QStringLiteral("<ASIN>B00TEST</ASIN><OfferListingId>L-USED</OfferListingId>");
        Purchase window({ offer }, { { &book, 1 } }, nullptr, Qt::WindowFlags());
        QSignalSpy windowErrors(&window, &VWidget::error);
        QSignalSpy stepEnded(&window, &Purchase::stepEnded);
        window.prepareShoppingCart();
        QCOMPARE(stepEnded.size(), 1);
        QCOMPARE(stepEnded.first().first().toBool(), false);
        QCOMPARE(windowErrors.size(), 1);
        QCOMPARE(windowErrors.at(0).at(0).toString(), missingCrypto);
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Preparing remote shopping card - failed!"));
        QVERIFY(!window.buyButton->isEnabled());

        // Every step gave up before its request: whatever was queued has run.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.shop->requestCount(), 0);
        QVERIFY(remoteCart.posted.isEmpty());
        QVERIFY(offers.isEmpty());
        QVERIFY(answerer.answered().isEmpty());
        return;
    }

    QByteArray output;
    QVERIFY2(ShopTest::passesWithoutProvider(childMarker, QStringLiteral("withoutProvider"),
                                             "PASS   : TestShopEndToEnd::withoutProvider()", &output),
             output.constData());
}

QTEST_MAIN(TestShopEndToEnd)
#include "tst_shopendtoend.moc"
