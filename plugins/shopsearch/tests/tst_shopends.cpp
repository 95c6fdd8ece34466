// The end comes at any step: the window closed, or the shop plug-in
// unloaded, while a search or a purchase is under way. Each case runs in a
// child process of its own, whose exit is seen: whatever the plug-in had
// under way is dropped, and the process ends cleanly.

#include "withoutprovider.h"
#include "amazonfixture.h"
#include "dockedsearch.h"
#include "shopreplies.h"

#include "purchase.h"

#include <vopenfileexternal.h>

#include <QApplication>
#include <QNetworkReply>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <vector>
#include <hangbound.h>

namespace {

const char childMarker[] = "SORV_SHOPENDS_CHILD";

using ShopTest::CartBook;
using ShopTest::DockedSearch;

bool inChild()
{
    return !qEnvironmentVariableIsEmpty(childMarker);
}

// The reply of a request under way, among the children of its sender.
QNetworkReply* runningReply(const QObject* sender)
{
    for (QNetworkReply* reply : sender->findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            return reply;
    }
    return nullptr;
}

// The purchase window the plug-in opened.
Purchase* purchaseWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Purchase*>(widget))
            return window;
    }
    return nullptr;
}

}

class TestShopEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void searchEndsAtEachStep_data();
    void searchEndsAtEachStep();
    void purchaseEndsAtEachStep_data();
    void purchaseEndsAtEachStep();

private:
    // Lets whatever is posted to the event loop so far run.
    void drainPostedEvents();

    ShopTest::Fixture fixture;
    Amazon* plugin = nullptr;
    ShopTest::RemoteCart remoteCart;
    QStringList opened;
};

void TestShopEnds::initTestCase()
{
    fixture.setUp(QStringLiteral("shopends"));
    plugin = fixture.plugin.get();
    VOpenFileExternal::setHandler([this](const QString& file, const QString&) {
        opened << file;
        return true;
    });
}

void TestShopEnds::init()
{
    fixture.reset();
    remoteCart = ShopTest::RemoteCart();
    remoteCart.purchaseUrl = QStringLiteral("https://127.0.0.1/gp/cart?cart-77");
    opened.clear();
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        [this](const SorvTest::HttpRequest& request) { return remoteCart.answer(request); });
}

void TestShopEnds::cleanupTestCase()
{
    VOpenFileExternal::setHandler(VOpenFileExternal::Handler());
    fixture.tearDown();
}

void TestShopEnds::drainPostedEvents()
{
    bool drained = false;
    QTimer::singleShot(0, this, [&drained] { drained = true; });
    QTRY_VERIFY(drained);
}

void TestShopEnds::searchEndsAtEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("windowCloses"); // else only the plug-in is unloaded
    for (const char* step : { "request sent", "reply half read", "reply being read", "media being made" }) {
        QTest::addRow("%s, window closed", step) << QString::fromLatin1(step) << true;
        QTest::addRow("%s, plug-in unloaded", step) << QString::fromLatin1(step) << false;
    }
}

// In a child process, so that its end is seen: a search from the dock of a
// main window, whose window closes (the part then unloads and deletes the
// plug-in, and the window goes with the dock and its results) or whose shop
// alone is unloaded and deleted, at one step of the search. Whatever the
// search had under way is dropped, and the process ends cleanly.
void TestShopEnds::searchEndsAtEachStep()
{
    if (!inChild()) {
        QByteArray output;
        QVERIFY2(ShopTest::rowPassesInChild(childMarker, "TestShopEnds", &output), output.constData());
        return;
    }
    QFETCH(QString, step);
    QFETCH(bool, windowCloses);

    const int items = 300;
    const QByteArray page = ShopTest::longPage(items, 20000);
    if (step == QLatin1String("request sent")) {
        fixture.shop->route("POST", QStringLiteral("/onca/soap"), SorvTest::HttpResponse::neverAnswer());
    } else if (step == QLatin1String("reply half read")) {
        // The second half would come a minute later.
        fixture.shop->route("POST", QStringLiteral("/onca/soap"), [page](const SorvTest::HttpRequest&) {
            auto pieces = std::make_shared<int>(0);
            return SorvTest::HttpResponse::streamed(200, [page, pieces] {
                const int half = page.size() / 2;
                const int piece = (*pieces)++;
                return piece == 0 ? page.left(half) : piece == 1 ? page.mid(half) : QByteArray();
            }, 60000);
        });
    } else {
        fixture.shop->route("POST", QStringLiteral("/onca/soap"), SorvTest::HttpResponse(200, page, "text/xml"));
    }
    QVERIFY(ShopTest::prepareDockSearch(*fixture.db));
    auto docked = std::make_unique<DockedSearch>(plugin);
    QVERIFY(QTest::qWaitForWindowExposed(&docked->window));
    QStringList logged;
    connect(plugin, &Amazon::logMsg, this, [&logged](const QString& line) { logged << line; });

    QPointer<MediaModel> results;
    QPointer<QNetworkReply> reply;
    bool over = false;
    bool atStep = false;
    int rowsAtEnd = -1;
    auto endNow = [&] {
        if (over)
            return;
        over = true;
        rowsAtEnd = results ? results->rowCount() : 0;
        const bool checked = logged.contains(QStringLiteral("Checking wether request was valid"));
        if (step == QLatin1String("request sent"))
            atStep = reply && reply->isRunning() && reply->bytesAvailable() == 0;
        else if (step == QLatin1String("reply half read"))
            atStep = reply && reply->isRunning() && reply->bytesAvailable() > 0;
        else if (step == QLatin1String("reply being read"))
            atStep = reply && reply->isFinished() && !checked;
        else
            atStep = rowsAtEnd > 0 && rowsAtEnd < items;
        // As the part ends: each plug-in unloaded and deleted, then the window.
        plugin->unload();
        fixture.plugin.reset();
        plugin = nullptr;
        if (windowCloses)
            docked.reset();
    };
    auto endFromEventLoop = [&] { QTimer::singleShot(0, this, endNow); };
    connect(fixture.shop.get(), &SorvTest::HttpServer::requestReceived, this, [&] {
        results = docked->kind.made;
        reply = runningReply(plugin);
        QVERIFY(results && reply);
        if (step == QLatin1String("request sent")) {
            endFromEventLoop();
        } else if (step == QLatin1String("reply half read")) {
            // The server's word that it took the request may come after the
            // first half did, and a loaded machine may order the rest
            // differently still: whatever shows the half first ends it.
            connect(reply, &QNetworkReply::downloadProgress, this, endFromEventLoop);
            auto* halfSeen = new QTimer(reply);
            connect(halfSeen, &QTimer::timeout, this, [&] {
                if (reply && reply->isRunning() && reply->bytesAvailable() > 0)
                    endFromEventLoop();
            });
            halfSeen->start(20);
        } else if (step == QLatin1String("reply being read")) {
            // After the plug-in heard of the reply: while it reads it.
            connect(reply, &QNetworkReply::finished, this, endFromEventLoop);
            if (reply->isFinished())
                endFromEventLoop();
        } else {
            connect(results, &QAbstractItemModel::layoutChanged, this, endFromEventLoop);
        }
    });

    docked->searchBook(QStringLiteral("Long"));
    QTRY_VERIFY_WITH_TIMEOUT(over, SorvTest::hangBound(30000));
    QVERIFY2(atStep, qPrintable(QStringLiteral("%1 rows, %2 log lines").arg(rowsAtEnd).arg(logged.size())));
    drainPostedEvents();
    if (!windowCloses) {
        // The window stays, and nothing of the gone shop reaches it.
        QVERIFY(results);
        QCOMPARE(results->rowCount(), rowsAtEnd);
        QVERIFY(docked->window.messages().isEmpty());
        docked->window.close();
    }
}

void TestShopEnds::purchaseEndsAtEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("end");
    const char* const steps[] = { "cart being filled", "cart reply half sent", "cart being checked",
                                  "cart items being checked", "waiting for the buyer" };
    for (const char* step : steps) {
        for (const char* end : { "purchase window closed", "plug-in unloaded" })
            QTest::addRow("%s, %s", step, end) << QString::fromLatin1(step) << QString::fromLatin1(end);
    }
}

// In a child process, so that its end is seen: a purchase through the
// plug-in, whose window is closed, or whose plug-in is unloaded and deleted,
// at one step of the purchase. A closed window goes on to its end unbought;
// the window of an unloaded shop, which shows that shop's offers, goes at
// once. The plug-in's call returns false, and the process ends cleanly.
void TestShopEnds::purchaseEndsAtEachStep()
{
    if (!inChild()) {
        QByteArray output;
        QVERIFY2(ShopTest::rowPassesInChild(childMarker, "TestShopEnds", &output), output.constData());
        return;
    }
    QFETCH(QString, step);
    QFETCH(QString, end);

    // Enough offers that checking the cart takes the window many turns.
    const int count = step == QLatin1String("cart items being checked") ? 300 : 2;
    std::vector<std::unique_ptr<CartBook>> books;
    QList<BuyData> offers;
    QMap<Medium*, int> quantities;
    for (int i = 0; i < count; ++i) {
        books.push_back(std::make_unique<CartBook>());
        books.back()->setTitle(QStringLiteral("Book %1").arg(i));
        const QString id = QStringLiteral("OL%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString asin = QStringLiteral("B%1").arg(i, 9, 10, QLatin1Char('0'));
        remoteCart.catalogue.insert(id, ShopTest::Article{ asin, 1000 + i, QStringLiteral("EUR") });
        BuyData offer;
        offer.medium = books.back().get();
        offer.shop = plugin;
        offer.found = true;
        offer.price = (1000 + i) / 100.0f;
        offer.currency = QStringLiteral("EUR");
        offer.quantity = 7;
        offer.shopData = QStringLiteral("<ASIN>%1</ASIN><OfferListingId>%2</OfferListingId>").arg(asin, id);
        offers << offer;
        quantities.insert(offer.medium, 1);
    }
    using Cart = ShopTest::RemoteCart;
    if (step == QLatin1String("cart being filled")) {
        remoteCart.neverAnswerOn = Cart::Create;
        ItemSearch::setTransferTimeoutForTesting(500);
    } else if (step == QLatin1String("cart reply half sent")) {
        // The second half of the CartCreate answer would come a minute later.
        fixture.shop->route("POST", QStringLiteral("/onca/soap"), [this](const SorvTest::HttpRequest& request) {
            const SorvTest::HttpResponse answer = remoteCart.answer(request);
            if (remoteCart.posted.last().kind != Cart::Create)
                return answer;
            auto pieces = std::make_shared<int>(0);
            const QByteArray body = answer.body;
            return SorvTest::HttpResponse::streamed(200, [body, pieces] {
                const int piece = (*pieces)++;
                return piece == 0 ? body.left(body.size() / 2) : piece == 1 ? body.mid(body.size() / 2) : QByteArray();
            }, 60000);
        });
        ItemSearch::setDeadlineForTesting(1500);
    } else if (step == QLatin1String("cart being checked")) {
        remoteCart.neverAnswerOn = Cart::Get;
        ItemSearch::setTransferTimeoutForTesting(500);
    }

    const bool filling = step == QLatin1String("cart being filled") || step == QLatin1String("cart reply half sent");
    QPointer<Purchase> window;
    bool over = false;
    bool atStep = false;
    bool goneAtEnd = false;
    auto endNow = [&] {
        if (over || !window)
            return;
        over = true;
        const QString status = window->statusLabel->text();
        if (step == QLatin1String("waiting for the buyer"))
            atStep = window->buyButton->isEnabled() && window->isVisible();
        else if (filling)
            atStep = status == QLatin1String("Preparing remote shopping card") && runningReply(window);
        else if (step == QLatin1String("cart being checked"))
            atStep = status == QLatin1String("Checking remote shopping cart") && runningReply(window);
        else
            atStep = status == QLatin1String("Checking remote shopping cart") && window->statusProgress->value() > 0
                && window->statusProgress->value() < count;
        if (end == QLatin1String("purchase window closed")) {
            window->close();
        } else {
            plugin->unload();
            fixture.plugin.reset();
            plugin = nullptr;
        }
        goneAtEnd = window.isNull();
    };
    auto endFromEventLoop = [&] { QTimer::singleShot(0, this, endNow); };
    connect(fixture.shop.get(), &SorvTest::HttpServer::requestReceived, this, [&](int index) {
        const Cart::Kind kind = remoteCart.posted.value(index).kind;
        if (!window) {
            window = purchaseWindow();
            QVERIFY(window);
            if (step == QLatin1String("cart reply half sent")) {
                // Its head has come; the window may hold the first half of
                // a body this small only at the end.
                QNetworkReply* reply = runningReply(window);
                QVERIFY(reply);
                connect(reply, &QNetworkReply::metaDataChanged, this, endFromEventLoop);
            } else if (step == QLatin1String("cart items being checked")) {
                connect(window->statusProgress, &QProgressBar::valueChanged, this, [&](int value) {
                    if (value > 0 && window->statusLabel->text() == QLatin1String("Checking remote shopping cart"))
                        endFromEventLoop();
                });
            }
        }
        if ((step == QLatin1String("cart being filled") && kind == Cart::Create)
            || (step == QLatin1String("cart being checked") && kind == Cart::Get))
            endFromEventLoop();
    });
    // The user, before the buy button.
    QTimer buyer;
    connect(&buyer, &QTimer::timeout, this, [&] {
        if (window && window->isVisible() && window->buyButton->isEnabled())
            endFromEventLoop();
    });
    if (step == QLatin1String("waiting for the buyer"))
        buyer.start(10);

    const bool purchased = plugin->purchase(offers, quantities);
    buyer.stop();
    QVERIFY(over);
    QVERIFY(atStep);
    QVERIFY(!purchased);
    QVERIFY(opened.isEmpty());
    if (end == QLatin1String("purchase window closed")) {
        QVERIFY(!goneAtEnd);
        QVERIFY(window && !window->isVisible());
    } else {
        QVERIFY(goneAtEnd);
    }
    drainPostedEvents();
    delete purchaseWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestShopEnds)
#include "tst_shopends.moc"
