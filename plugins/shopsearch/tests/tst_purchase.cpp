/*
 * Drives the purchase window through its three steps (fill the remote cart, check it, check out)
 * against a local TLS server that plays the shop. The same articles go into the shop's catalogue
 * and into the offers handed to the window, so that a row can spoil one side and see whether the
 * window notices. A step reports its end by a signal, which the tests wait for before they look at
 * what the shop was sent and what the window shows. The steps build on each other: a cart must be
 * prepared before it is checked, and checked before checkout.
 */
#include "httpserver.h"
#include "settingssandbox.h"
#include "testcertificate.h"

#include "amazonidentity.h"
#include "itemsearch.h"
#include "purchase.h"
#include "shopreplies.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "widgets/delegateshoppingcart.h"

#include <vopenfileexternal.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using ShopTest::Article;
using FakeShop = ShopTest::RemoteCart;

// The settings, the certificate and the opener handler last for the whole run; the server, the
// media, the shop and the lists are renewed in init(), so no row sees the faults of the one
// before.
class TestPurchase : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the two TestCase slots once each, and init() and cleanup() around each data
    // row.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void cartIsFilledInBatches_data();
    void cartIsFilledInBatches();
    void preparationFailures_data();
    void preparationFailures();
    void cartCheck_data();
    void cartCheck();
    void checkout_data();
    void checkout();

private:
    // n offers of distinct media; the offer listing ids fall as the list goes
    // on, so that the order on the wire differs from the list order.
    void makeOffers(int n);
    // Hands over offers and quantities as they stand at the call, so a row that spoils an offer
    // must do so first.
    std::unique_ptr<Purchase> newPurchase();
    // Runs one step of the window to its end.
    enum StepEnd { NotEnded, Failed, Succeeded };
    static StepEnd runStep(Purchase* purchase, void (Purchase::*step)());

    std::unique_ptr<SorvTest::SettingsSandbox> settings;
    std::unique_ptr<SorvTest::TestCertificate> certificate;
    std::unique_ptr<SorvTest::HttpServer> server;
    std::unique_ptr<MediaModel> media;
    FakeShop shop;
    QList<BuyData> offers;
    // Keyed by the original media, which is also how the tests tell them from the window's copies.
    QMap<Medium*, int> quantities;
    // What the opener handler was asked to open, noted even if it then reports failure through
    // openerResult.
    QStringList opened;
    bool openerResult = true;
};

void TestPurchase::initTestCase()
{
    // Comes first, so that the settings written later in init() go to the sandbox.
    settings = std::make_unique<SorvTest::SettingsSandbox>();
    const ItemSearch probe{ QString(), QString() };
    // A missing provider fails here once, with a clear reason, and Qt Test then skips the test
    // functions.
    QVERIFY2(probe.checkQCA(), "the HMAC provider (qca-ossl) is missing");
    certificate = std::make_unique<SorvTest::TestCertificate>();
    QVERIFY2(certificate->generate(), qPrintable(certificate->error()));
    // The handler is static and captures this object, hence its removal in cleanupTestCase(). It
    // reads openerResult at the time of the call, so a test can still change it.
    VOpenFileExternal::setHandler([this](const QString& file, const QString&) {
        opened << file;
        return openerResult;
    });
}

void TestPurchase::init()
{
    // Needed for each row, because cleanup() puts the default TLS configuration back.
    certificate->trustInDefaultConfiguration();
    shop = FakeShop();
    server = std::make_unique<SorvTest::HttpServer>();
    server->setTls(certificate->serverCertificate(), certificate->serverKey());
    // The handler looks at shop only when a request arrives, so faults set after init() still take
    // effect.
    server->route("POST", QStringLiteral("/onca/soap"),
                  [this](const SorvTest::HttpRequest& request) { return shop.answer(request); });
    QVERIFY(server->start());
    // The port is known only once the server has started, so the host can't be set earlier.
    AmazonIdentity::setLocaleHost(QStringLiteral("DE"), QStringLiteral("127.0.0.1:%1").arg(server->serverPort()));
    QSettings().setValue(QStringLiteral("amazon/locale"), QStringLiteral("DE"));
    media = std::make_unique<MediaModel>(static_cast<QObject*>(nullptr));
    offers.clear();
    quantities.clear();
    opened.clear();
    openerResult = true;
}

void TestPurchase::cleanup()
{
    server.reset();
    media.reset();
    // Both limits are static and would otherwise leak from a timeout row into the next one. Qt
    // Test runs cleanup() after a failed row too.
    ItemSearch::setTransferTimeoutForTesting(60000);
    ItemSearch::setDeadlineForTesting(0);
    SorvTest::TestCertificate::restoreDefaultConfiguration();
}

void TestPurchase::cleanupTestCase()
{
    VOpenFileExternal::setHandler(VOpenFileExternal::Handler());
}

// Offer i costs 1250 + i cents. Its listing id counts down from OL99 in two digits, so n must not
// exceed 100; the cart tests stay far below that.
void TestPurchase::makeOffers(int n)
{
    for (int i = 0; i < n; ++i) {
        auto* medium = new Medium(nullptr, nullptr);
        medium->setTitle(QStringLiteral("Title %1").arg(i));
        media->addMedium(medium);
        const QString id = QStringLiteral("OL%1").arg(99 - i, 2, 10, QLatin1Char('0'));
        const QString asin = QStringLiteral("B%1").arg(i, 9, 10, QLatin1Char('0'));
        // The shop counts in cents, the offer in whole units: for i = 1 that is 1251 here and
        // 12.51 in offer.price.
        shop.catalogue.insert(id, Article{ asin, 1250 + i, QStringLiteral("EUR") });
        BuyData offer;
        offer.medium = medium;
        offer.found = true;
        offer.price = (1250 + i) / 100.0f;
        offer.currency = QStringLiteral("EUR");
        // The offer's own quantity, deliberately different from the 1 to 3 ordered below, so that
        // the two can't be mixed up unnoticed.
        offer.quantity = 7;
        offer.shopData = QStringLiteral("<ASIN>%1</ASIN><OfferListingId>%2</OfferListingId>").arg(asin, id);
        offers << offer;
        // Gives 1, 2, 3, 1 and so on, so that neighbouring offers swapped on the wire show up in
        // the comparison.
        quantities.insert(medium, 1 + i % 3);
    }
}

std::unique_ptr<Purchase> TestPurchase::newPurchase()
{
    return std::make_unique<Purchase>(offers, quantities, nullptr, Qt::WindowFlags());
}

// Gives NotEnded both when no end came within 20 seconds and when the step ended more than once.
// As that equals neither expected result, either case fails the calling test.
TestPurchase::StepEnd TestPurchase::runStep(Purchase* purchase, void (Purchase::*step)())
{
    // The spy must exist before the step starts, since a step may end within the call itself.
    // wait() would then only wait for a second signal, which is why isEmpty() is asked first.
    QSignalSpy ended(purchase, &Purchase::stepEnded);
    (purchase->*step)();
    if ((ended.isEmpty() && !ended.wait(20000)) || ended.size() != 1)
        return NotEnded;
    return ended.first().first().toBool() ? Succeeded : Failed;
}

// A request takes at most ten offers. The first batch goes out as CartCreate, the others as
// CartAdd, so 25 offers make 10 + 10 + 5.
void TestPurchase::cartIsFilledInBatches_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("batches");
    QTest::newRow("10 offers: one CartCreate") << 10 << QList<int>{ 10 };
    QTest::newRow("11 offers: a CartAdd of one") << 11 << QList<int>{ 10, 1 };
    QTest::newRow("25 offers: two CartAdd") << 25 << QList<int>{ 10, 10, 5 };
}

void TestPurchase::cartIsFilledInBatches()
{
    QFETCH(int, count);
    QFETCH(QList<int>, batches);
    makeOffers(count);
    auto purchase = newPurchase();
    QStringList log;
    connect(purchase.get(), &Purchase::logMsg, [&log](const QString& text) { log << text; });

    QCOMPARE(runStep(purchase.get(), &Purchase::prepareShoppingCart), Succeeded);
    QVERIFY(purchase->isVisible());
    // A filled cart is not enough to buy; the button waits for the check further down.
    QVERIFY(!purchase->buyButton->isEnabled());
    QCOMPARE(shop.posted.size(), batches.size());
    int first = 0;
    for (int b = 0; b < batches.size(); ++b) {
        const FakeShop::Posted& post = shop.posted.at(b);
        QCOMPARE(post.kind, b == 0 ? FakeShop::Create : FakeShop::Add);
        if (b > 0) {
            // Later batches go to the cart the first reply named.
            QVERIFY(post.body.contains("cart-77"));
            // The plus, slash and equals signs of the HMAC must stand in the body unchanged.
            QVERIFY(post.body.contains("Hm+ac/77="));
        }
        // A batch holds the next offers of the list, sorted by offer listing id.
        QList<QPair<QString, int>> expected;
        // Ids fall along the list, so prepending yields rising order. With 11 offers the first
        // batch runs from OL90 to OL99, and the second holds only OL89.
        for (int i = first; i < first + batches.at(b); ++i) {
            // Takes the text after the opening tag, then cuts it at the next angle bracket, which
            // leaves for example OL99.
            QString id = offers.at(i).shopData.section(QStringLiteral("<OfferListingId>"), 1).section(QLatin1Char('<'), 0, 0);
            expected.prepend(qMakePair(id, quantities.value(offers.at(i).medium)));
        }
        QCOMPARE(post.items, expected);
        first += batches.at(b);
    }
    QVERIFY(log.contains(QStringLiteral("Preparing remote shopping card")));
    QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const QString& line) { return line.startsWith(QLatin1String("Request:\n")); }));

    QCOMPARE(runStep(purchase.get(), &Purchase::checkShoppingCart), Succeeded);
    QCOMPARE(shop.posted.last().kind, FakeShop::Get);
    QVERIFY(purchase->buyButton->isEnabled());
    QCOMPARE(purchase->shoppingCart->model()->rowCount(), count);
    QCOMPARE(purchase->statusProgress->value(), count);
    // The list shows the window's own copies, each with its offer.
    auto* delegate = qobject_cast<DelegateShoppingCart*>(purchase->shoppingCart->itemDelegate());
    QVERIFY(delegate);
    const QMap<Medium*, BuyData> shown = delegate->buyDataList();
    QCOMPARE(shown.size(), count);
    auto* model = static_cast<MediaModel*>(purchase->shoppingCart->model());
    for (int row = 0; row < count; ++row) {
        Medium* copy = model->mediumFromIndex(model->index(row, 0, QModelIndex()));
        // The keys of quantities are the original media, so finding the shown medium there would
        // mean that it is no copy.
        QVERIFY(copy && !quantities.contains(copy));
        QCOMPARE(shown.value(copy).medium, copy);
        // The shopData holds the listing id, which differs for each offer, so it leads from a copy
        // back to its original.
        const BuyData& original = *std::find_if(offers.cbegin(), offers.cend(), [&](const BuyData& offer) {
            return offer.shopData == shown.value(copy).shopData;
        });
        QCOMPARE(copy->title(), original.medium->title());
    }
    QCOMPARE(purchase->statusLabel->text(), QStringLiteral("Checking remote shopping cart"));
}

// An empty "logged" means that the row makes no demand on the log. Rows with a CartAdd fault need
// 12 offers, as three would fit into the CartCreate.
void TestPurchase::preparationFailures_data()
{
    QTest::addColumn<int>("offerCount");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");
    QTest::newRow("connection closed on CartCreate") << 3 << "close create" << "Request error\nRemote host has closed the connection.";
    QTest::newRow("connection closed on CartAdd") << 12 << "close add" << "Request error\nRemote host has closed the connection.";
    QTest::newRow("CartAdd not valid") << 12 << "invalid add" << "";
    QTest::newRow("CartCreate not valid") << 3 << "invalid create" << "";
    QTest::newRow("shop never answers") << 3 << "never" << "Request error\nTimeout.";
    // Never still for long enough to stall; the window's own deadline ends it.
    QTest::newRow("shop trickles") << 3 << "trickle" << "Request error\nTimeout.";
    QTest::newRow("CartCreate nested 30000 deep") << 3 << "deep" << "";
    QTest::newRow("untrusted certificate") << 3 << "untrusted" << "Request error\nSSL Handshake failed.";
    QTest::newRow("no offer listing id") << 3 << "no id" << "";
}

void TestPurchase::preparationFailures()
{
    QFETCH(int, offerCount);
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    makeOffers(offerCount);
    if (fault == QLatin1String("close create"))
        shop.closeOn = FakeShop::Create;
    else if (fault == QLatin1String("close add"))
        shop.closeOn = FakeShop::Add;
    else if (fault == QLatin1String("invalid add"))
        shop.invalidOn = FakeShop::Add;
    else if (fault == QLatin1String("invalid create"))
        shop.invalidOn = FakeShop::Create;
    else if (fault == QLatin1String("never")) {
        // The transfer timeout must come down as well: at the usual 60 seconds the step would
        // outlast the 20 that runStep() waits.
        shop.neverAnswerOn = FakeShop::Create;
        ItemSearch::setTransferTimeoutForTesting(500);
    } else if (fault == QLatin1String("untrusted"))
        SorvTest::TestCertificate::restoreDefaultConfiguration();
    else if (fault == QLatin1String("no id"))
        offers[1].shopData = QStringLiteral("<ASIN>B1</ASIN>");
    else if (fault == QLatin1String("deep"))
        shop.deepOn = FakeShop::Create;
    const int deadline = 1500;
    if (fault == QLatin1String("trickle")) {
        shop.trickleOn = FakeShop::Create;
        // The transfer timeout stays at its long value here, so that only the deadline can end the
        // step: after 1.5 seconds, with 2 more allowed for a slow machine.
        ItemSearch::setDeadlineForTesting(deadline);
    }

    auto purchase = newPurchase();
    QStringList log;
    connect(purchase.get(), &Purchase::logMsg, [&log](const QString& text) { log << text; });
    QSignalSpy errors(purchase.get(), &VWidget::error);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(runStep(purchase.get(), &Purchase::prepareShoppingCart), Failed);
    if (fault == QLatin1String("trickle"))
        QVERIFY2(clock.elapsed() < deadline + 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(purchase->statusLabel->text(), QStringLiteral("Preparing remote shopping card - failed!"));
    QVERIFY(purchase->statusLabel->styleSheet().contains(QLatin1String("#FF0000")));
    if (!logged.isEmpty())
        QVERIFY2(std::any_of(log.cbegin(), log.cend(), [&](const QString& line) { return line.startsWith(logged); }),
                 qPrintable(log.join(QLatin1String(" | "))));
    // The handshake fails before a request can be sent, so the shop must have seen nothing.
    if (fault == QLatin1String("untrusted"))
        QVERIFY(shop.posted.isEmpty());
    // One offer without an id stops the step before anything is posted, although the other two are
    // complete.
    if (fault == QLatin1String("no id"))
        QVERIFY(shop.posted.isEmpty());
    if (fault == QLatin1String("deep")) {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Could not convert data into an XML-DOM-Document.\n"
                                                               "The document is nested deeper than 256 levels."));
    }
    // What the log keeps of a reply is a short excerpt.
    for (const QString& line : qAsConst(log))
        QVERIFY2(line.size() < 16 * 1024, qPrintable(QString::number(line.size())));
    QVERIFY(!purchase->buyButton->isEnabled());
}

// The message is compared in full. A failing row with an empty one expects the status line to turn
// red without an error signal.
void TestPurchase::cartCheck_data()
{
    QTest::addColumn<int>("offerCount");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("message");
    QTest::newRow("all items as ordered") << 3 << "" << true << "";
    // Two were ordered of the second offer. A cart holding 7, the offer's own quantity, passes,
    // while the 5 of the "other quantity" row does not.
    QTest::newRow("shop caps at its own quantity") << 3 << "own quantity" << true << "";
    QTest::newRow("12.5 equals 12.50") << 3 << "12.50" << true << "";
    // With 11 offers the second batch consists of offer 10 alone, hence this ASIN.
    QTest::newRow("item dropped from the second batch") << 11 << "drop" << false << "Item missing in cart (ASIN: B000000010)";
    QTest::newRow("unknown article in cart") << 3 << "extra" << false << "Unknown item in cart (ASIN: B0EXTRA)";
    QTest::newRow("other quantity") << 3 << "quantity" << false << "quantity";
    QTest::newRow("wrong price") << 3 << "price" << false << "Wrong amount! (Actual: 12.52; Expected: 12.51)";
    QTest::newRow("wrong currency") << 3 << "currency" << false << "Wrong currency code (Actual: USD; Expected: EUR)";
    QTest::newRow("offer not in catalogue") << 3 << "not found" << false << "in catalog";
    QTest::newRow("another cart") << 3 << "cart id" << false << "";
    QTest::newRow("IsValid in lower case") << 3 << "lower" << false << "";
}

void TestPurchase::cartCheck()
{
    QFETCH(int, offerCount);
    QFETCH(QString, fault);
    QFETCH(bool, passes);
    QFETCH(QString, message);
    makeOffers(offerCount);
    // The id of offers[1], as 99 - 1 = 98; its regular price is 12.51.
    const QString second = QStringLiteral("OL98");
    if (fault == QLatin1String("own quantity"))
        shop.quantityOverride.insert(second, 7);
    else if (fault == QLatin1String("12.50")) {
        // Offer and shop must change together, or the row would fail on the price. What remains to
        // compare is 12.5 against 1250 cents.
        offers[1].price = 12.5f;
        shop.amountOverride.insert(second, 1250);
    }
    else if (fault == QLatin1String("drop"))
        shop.dropFromAdd = 0;
    else if (fault == QLatin1String("extra"))
        shop.extraAsin = QStringLiteral("B0EXTRA");
    else if (fault == QLatin1String("quantity"))
        shop.quantityOverride.insert(second, 5);
    else if (fault == QLatin1String("price"))
        shop.amountOverride.insert(second, 1252);
    else if (fault == QLatin1String("currency"))
        shop.currencyOverride.insert(second, QStringLiteral("USD"));
    else if (fault == QLatin1String("not found"))
        offers[1].found = false;
    else if (fault == QLatin1String("cart id"))
        shop.getCartId = QStringLiteral("cart-78");
    else if (fault == QLatin1String("lower")) {
        // Only the answer to the Get is altered, so preparation still succeeds and the check alone
        // meets the lower-case word.
        shop.invalidOn = FakeShop::Get;
        shop.invalidText = QStringLiteral("true");
    }

    auto purchase = newPurchase();
    QSignalSpy errors(purchase.get(), &VWidget::error);
    // Preparation must succeed in each row, whatever the fault, so that a failure can only come
    // from the check.
    QCOMPARE(runStep(purchase.get(), &Purchase::prepareShoppingCart), Succeeded);

    QCOMPARE(runStep(purchase.get(), &Purchase::checkShoppingCart), passes ? Succeeded : Failed);
    QCOMPARE(purchase->buyButton->isEnabled(), passes);
    if (passes) {
        QVERIFY(errors.isEmpty());
        QCOMPARE(purchase->shoppingCart->model()->rowCount(), offerCount);
    } else {
        QCOMPARE(purchase->statusLabel->text(), QStringLiteral("Checking remote shopping cart - failed!"));
        QVERIFY(purchase->statusLabel->styleSheet().contains(QLatin1String("#FF0000")));
        QCOMPARE(errors.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(errors.at(0).at(0).toString(), message);
    }
}

// Where "buy" does not lead to a purchase, a "cancel" follows, so that the step still comes to an
// end.
void TestPurchase::checkout_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("openerWorks");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message");
    const QString page = QStringLiteral("https://127.0.0.1/purchase?cart=77&hmac=x");
    QTest::newRow("https page opened") << page << QStringList{ "buy" } << true << true << "";
    // Closing after a successful purchase must neither turn the result into a failure nor end the
    // step a second time, which runStep() would report as NotEnded.
    QTest::newRow("closed after the page was opened") << page << QStringList{ "buy", "close" } << true << true << "";
    QTest::newRow("cancelled") << page << QStringList{ "cancel" } << true << false << "";
    QTest::newRow("window closed") << page << QStringList{ "close" } << true << false << "";
    QTest::newRow("browser fails, then cancelled") << page << QStringList{ "buy", "cancel" } << false << false << "";
    QTest::newRow("file page refused") << "file:///etc/passwd" << QStringList{ "buy", "cancel" } << true << false
                                       << "Refused to open the purchase page file:///etc/passwd";
    QTest::newRow("plain http refused") << "http://127.0.0.1/p" << QStringList{ "buy", "cancel" } << true << false
                                        << "Refused to open the purchase page http://127.0.0.1/p";
    // The right scheme alone is not enough; the address must name a host too.
    QTest::newRow("https without host refused") << "https:///p" << QStringList{ "buy", "cancel" } << true << false
                                                << "Refused to open the purchase page https:///p";
}

void TestPurchase::checkout()
{
    QFETCH(QString, url);
    QFETCH(QStringList, actions);
    QFETCH(bool, openerWorks);
    QFETCH(bool, result);
    QFETCH(QString, message);
    makeOffers(2);
    shop.purchaseUrl = url;
    // Deliberately not the sum of the order, which is 12.50 + 2 * 12.51 = 37.52. The label below
    // thus proves that the total comes from the shop's reply.
    shop.subTotalAmount = "2599";
    openerResult = openerWorks;
    auto purchase = newPurchase();
    QCOMPARE(runStep(purchase.get(), &Purchase::prepareShoppingCart), Succeeded);
    QCOMPARE(runStep(purchase.get(), &Purchase::checkShoppingCart), Succeeded);
    QCOMPARE(purchase->totalLabel->text(), QStringLiteral("Total: 25.99 EUR (without shipping)"));
    // Created after the first two steps, so it counts only the errors of the checkout.
    QSignalSpy errors(purchase.get(), &VWidget::error);

    Purchase* window = purchase.get();
    // Queued before the step starts, but run only once the event loop turns, when
    // checkoutClicked() is already under way. The actions then follow one another in a single
    // turn.
    QTimer::singleShot(0, window, [window, actions] {
        for (const QString& action : actions) {
            if (action == QLatin1String("buy"))
                window->buyButton->click();
            else if (action == QLatin1String("cancel"))
                window->cancelButton->click();
            else
                window->close();
        }
    });
    QCOMPARE(runStep(purchase.get(), &Purchase::checkoutClicked), result ? Succeeded : Failed);
    QVERIFY(!purchase->isVisible());
    // Also true when the browser fails, since the handler notes the address before it returns
    // false. Only a refused page never reaches it.
    const bool handedOver = actions.contains(QStringLiteral("buy")) && message.isEmpty();
    QCOMPARE(opened, handedOver ? QStringList{ url } : QStringList());
    QCOMPARE(errors.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(errors.at(0).at(0).toString(), message);
}

// The Q_OBJECT class is declared in this source file, so the moc output has to be included here,
// after the class, for the test to link.
QTEST_MAIN(TestPurchase)
#include "tst_purchase.moc"
