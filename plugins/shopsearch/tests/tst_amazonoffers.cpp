// Offer requests of the shop plug-in against a fake shop: which offers are
// accepted, which two are delivered, what they carry, how the request names
// the medium, and how a request waits for a running one.

#include "amazonfixture.h"
#include "shopreplies.h"

#include <vsqldatabase.h>
#include <hangbound.h>

#include <QSignalSpy>

using ShopTest::ShopBook;
using ShopTest::Offer;
using ShopTest::merchantNamed;
using ShopTest::merchantRated;
using ShopTest::offerItem;

namespace {

// One delivered offer as "price used quantity listing id".
QString describe(const BuyData& data)
{
    // The price is fixed to two decimals, so 1299 cents read as "12.99". The listing id is what
    // follows the first "<OfferListingId>" up to the next "<": from
    // "<ASIN>B00TEST</ASIN><OfferListingId>L1</OfferListingId>" comes "L1", and the whole line is
    // "12.99 new 3 L1".
    return QStringLiteral("%1 %2 %3 %4")
        .arg(double(data.price), 0, 'f', 2)
        .arg(data.used ? QStringLiteral("used") : QStringLiteral("new"))
        .arg(data.quantity)
        .arg(data.shopData.section(QStringLiteral("<OfferListingId>"), 1).section(QLatin1Char('<'), 0, 0));
}

}

// Lets the list travel in a QVariant, which the column in chosenOffers_data and its QFETCH need.
Q_DECLARE_METATYPE(QList<Offer>)

class TestAmazonOffers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void chosenOffers_data();
    void chosenOffers();
    void requestNamesMedium_data();
    void requestNamesMedium();
    void failedReplyDeliversNothing();
    void secondRequestWaitsForFirst();
    void pendingRequestGivesUp();

private:
    // Starts an offer request and waits until the plug-in tells its end; false when the end does
    // not come in time. It says nothing about success, so callers look at the two spies.
    bool runOffers(Medium* medium);

    ShopTest::Fixture fixture;
    Amazon* plugin = nullptr;
    // Both spies are made anew in init, so their counts belong to the current test row.
    std::unique_ptr<QSignalSpy> errors;
    std::unique_ptr<QSignalSpy> offers;
};

void TestAmazonOffers::initTestCase()
{
    // Without the registered type QSignalSpy could not record the argument of foundBuyData.
    qRegisterMetaType<BuyData>();
    fixture.setUp(QStringLiteral("amazonoffers"));
    plugin = fixture.plugin.get();
}

void TestAmazonOffers::cleanupTestCase()
{
    // The spies listen to the plug-in, so they go before the fixture that holds it is torn down.
    errors.reset();
    offers.reset();
    fixture.tearDown();
}

void TestAmazonOffers::init()
{
    fixture.reset();
    // Runs before each data row as well; replacing the spies sets the counts back to zero.
    errors = std::make_unique<QSignalSpy>(plugin, &Amazon::error);
    offers = std::make_unique<QSignalSpy>(plugin, &Amazon::foundBuyData);
}

bool TestAmazonOffers::runOffers(Medium* medium)
{
    // Made before the call, so an end told from within recieveBuyData is counted too; qWaitFor
    // looks at the condition once before it waits.
    QSignalSpy ended(plugin, &Amazon::requestEnded);
    plugin->recieveBuyData(medium);
    return QTest::qWaitFor([&] { return !ended.isEmpty(); }, SorvTest::hangBound(15000));
}

void TestAmazonOffers::chosenOffers_data()
{
    QTest::addColumn<int>("buyingMode");
    QTest::addColumn<double>("minRating");
    QTest::addColumn<QList<Offer>>("shopOffers");
    QTest::addColumn<QStringList>("delivered");

    // Prices in the rows are in cents. What is delivered is at most one new and one used offer,
    // the new one first.
    const QByteArray amazon = merchantNamed("Amazon.de");
    QTest::newRow("mode 0 takes Amazon only")
        << 0 << 0.0
        << QList<Offer>{ { amazon, "New", "L1", 1299, 3 }, { merchantNamed("Other Shop"), "New", "L2", 999, 5 } }
        << QStringList{ "12.99 new 3 L1" };
    // An offer that names no merchant passes in mode 0. It is used, so it comes second although it
    // is the cheaper one.
    QTest::newRow("mode 0 takes an offer without merchant")
        << 0 << 0.0 << QList<Offer>{ { QByteArray(), "Used", "L3", 500, 1 }, { amazon, "New", "L4", 2000, 1 } }
        << QStringList{ "20.00 new 1 L4", "5.00 used 1 L3" };
    // The limit itself is enough: 4.5 passes. The offers rated 4.4 and not at all are refused
    // although they cost less.
    QTest::newRow("mode 1 by rating")
        << 1 << 4.5
        << QList<Offer>{ { merchantRated("4.5"), "Used", "A", 700, 1 }, { merchantRated("4.4"), "Used", "B", 600, 1 },
                         { merchantRated(""), "Used", "C", 500, 1 } }
        << QStringList{ "7.00 used 1 A" };
    // An offer has to be strictly cheaper to displace one already chosen; at 1000 against 1000 the
    // first stays.
    QTest::newRow("equal prices keep the earlier")
        << 0 << 0.0 << QList<Offer>{ { amazon, "New", "First", 1000, 1 }, { amazon, "New", "Second", 1000, 1 } }
        << QStringList{ "10.00 new 1 First" };
    // "Good" counts as used, so both offers compete for the one used place and 650 beats 800. The
    // place of the new offer stays empty.
    QTest::newRow("only used offers")
        << 1 << 0.0 << QList<Offer>{ { merchantRated("5"), "Used", "U1", 800, 2 }, { merchantRated("5"), "Good", "U2", 650, 2 } }
        << QStringList{ "6.50 used 2 U2" };
    // A quantity of -1 handed to offerItem has to be delivered as 999.
    QTest::newRow("unlimited quantity")
        << 0 << 0.0 << QList<Offer>{ { amazon, "New", "Q", 1500, -1 } } << QStringList{ "15.00 new 999 Q" };
    // "NEW" and "new" both count as new, and 900 beats 1000. An empty condition counts as used; at
    // 2.00 it also undercuts the collectible at 3.00.
    QTest::newRow("condition texts")
        << 1 << 0.0
        << QList<Offer>{ { merchantRated("5"), "NEW", "N1", 1000, 1 }, { merchantRated("5"), "new", "N2", 900, 1 },
                         { merchantRated("5"), "Collectible", "C1", 300, 1 }, { merchantRated("5"), "", "C2", 200, 1 } }
        << QStringList{ "9.00 new 1 N2", "2.00 used 1 C2" };
    // The merchant would be accepted here; the price of 0 alone keeps the offer out.
    QTest::newRow("free offers are no offers")
        << 0 << 0.0 << QList<Offer>{ { amazon, "New", "Z", 0, 1 } } << QStringList();
    QTest::newRow("none accepted")
        << 0 << 0.0 << QList<Offer>{ { merchantNamed("Other"), "New", "X", 100, 1 } } << QStringList();
}

void TestAmazonOffers::chosenOffers()
{
    QFETCH(int, buyingMode);
    QFETCH(double, minRating);
    QFETCH(QList<Offer>, shopOffers);
    QFETCH(QStringList, delivered);

    // Both settings are written for every row, also where the mode does not depend on the rating,
    // so no row relies on the values of another.
    fixture.setSetting(QStringLiteral("buyingMode"), buyingMode);
    fixture.setSetting(QStringLiteral("minFeedbackRating"), minRating);
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::offerPage(shopOffers.size(), 1, offerItem(shopOffers)), "text/xml"));
    ShopBook book;
    book.setTitle(QStringLiteral("Dune"));
    QVERIFY(runOffers(&book));
    // Holds for the rows that deliver nothing, too: refusing all offers is a normal end and no
    // error.
    QCOMPARE(errors->size(), 0);

    // Filled in the order of the signals, so the comparison at the end also checks that the new
    // offer comes before the used one.
    QStringList got;
    for (const QList<QVariant>& signal : *offers) {
        const BuyData data = signal.first().value<BuyData>();
        got << describe(data);
        QCOMPARE(data.medium, static_cast<Medium*>(&book));
        QCOMPARE(data.shop, static_cast<SearchPlugin*>(plugin));
        QVERIFY(data.found);
        QVERIFY(data.isValid());
        QCOMPARE(data.currency, QStringLiteral("EUR"));
        // Stays 0 in the mode 1 rows as well, although their merchants carry ratings.
        QCOMPARE(data.rating, 0.0f);
        // The text has to have exactly this frame, since describe() cuts the listing id out of it
        // by the tag.
        QVERIFY2(data.shopData.startsWith(QLatin1String("<ASIN>B00TEST</ASIN><OfferListingId>"))
                     && data.shopData.endsWith(QLatin1String("</OfferListingId>")),
                 qPrintable(data.shopData));
    }
    QCOMPARE(got, delivered);
}

void TestAmazonOffers::requestNamesMedium_data()
{
    QTest::addColumn<QString>("ean");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("named");

    // The EAN goes out as keywords and displaces the title; an empty third column marks the row in
    // which nothing may be sent.
    QTest::newRow("EAN before title") << "9783499135996" << "Dune" << "<ns1:Keywords>9783499135996</ns1:Keywords>";
    QTest::newRow("title without EAN") << QString() << "Dune" << "<ns1:Title>Dune</ns1:Title>";
    QTest::newRow("neither") << QString() << QString() << QString();
}

void TestAmazonOffers::requestNamesMedium()
{
    QFETCH(QString, ean);
    QFETCH(QString, title);
    QFETCH(QString, named);

    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::offerPage(1, 1, offerItem({ { merchantNamed("Amazon"), "New", "L", 100, 1 } })), "text/xml"));
    ShopBook book;
    book.setTitle(title);
    // Set only when the row has one, so the other rows ask with a book that was given no EAN at
    // all.
    if (!ean.isEmpty())
        book.setMIN(ean, QStringLiteral("EAN"));
    QVERIFY(runOffers(&book));
    // With nothing to search for, the request still ends, or runOffers would have failed above; it
    // does so with one error and without reaching the shop.
    if (named.isEmpty()) {
        QCOMPARE(fixture.shop->requestCount(), 0);
        QCOMPARE(errors->size(), 1);
        QCOMPARE(errors->first().first().toString(), QStringLiteral("The created search request does not contain any conditions"));
        return;
    }
    QCOMPARE(fixture.shop->requestCount(), 1);
    const QString body = QString::fromUtf8(fixture.shop->requests().first().body);
    QVERIFY2(body.contains(named), qPrintable(body));
    // Checks both directions: the title is there when the EAN is missing and absent when the EAN
    // is given.
    QCOMPARE(body.contains(QLatin1String("<ns1:Title>")), ean.isEmpty());
    QVERIFY(body.contains(QLatin1String("<ns1:OfferPage>1</ns1:OfferPage>")));
    QVERIFY(body.contains(QLatin1String("<ns1:ResponseGroup>OfferFull</ns1:ResponseGroup>")));
    // The shop has one new offer, so one signal comes and none for the used place.
    QCOMPARE(offers->size(), 1);
}

void TestAmazonOffers::failedReplyDeliversNothing()
{
    const QByteArray item = offerItem({ { merchantNamed("Amazon"), "New", "L", 100, 1 } });
    // An item-search count is no offer count.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, item), "text/xml"));
    ShopBook book;
    book.setTitle(QStringLiteral("Dune"));
    QVERIFY(runOffers(&book));
    QCOMPARE(offers->size(), 0);
    QCOMPARE(errors->size(), 1);
    QCOMPARE(errors->first().first().toString(), QStringLiteral("No valid document!\n(Result count not found)"));

    // The body is a proper offer page this time, so only the status 500 can keep the offer back.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), SorvTest::HttpResponse(500, ShopTest::offerPage(1, 1, item), "text/xml"));
    QVERIFY(runOffers(&book));
    QCOMPARE(offers->size(), 0);
    // Still the one error of the first half: a server error adds none.
    QCOMPARE(errors->size(), 1);
}

void TestAmazonOffers::secondRequestWaitsForFirst()
{
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::offerPage(1, 1, offerItem({ { merchantNamed("Amazon"), "New", "L", 100, 1 } })), "text/xml"));
    ShopBook first;
    first.setTitle(QStringLiteral("First"));
    ShopBook second;
    second.setTitle(QStringLiteral("Second"));
    QSignalSpy ended(plugin, &Amazon::requestEnded);
    plugin->recieveBuyData(&first);
    // Returns at once; its request waits for the first one's end.
    plugin->recieveBuyData(&second);
    // Neither call may run a request to its end before it returns.
    QVERIFY(ended.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return ended.size() == 2; }, SorvTest::hangBound(10000)));
    QCOMPARE(errors->size(), 0);
    QCOMPARE(fixture.shop->requestCount(), 2);
    QCOMPARE(offers->size(), 2);
    // The order of the offers shows that the waiting request ran after the first and kept its own
    // medium.
    QCOMPARE(offers->at(0).first().value<BuyData>().medium, static_cast<Medium*>(&first));
    QCOMPARE(offers->at(1).first().value<BuyData>().medium, static_cast<Medium*>(&second));
}

void TestAmazonOffers::pendingRequestGivesUp()
{
    // Longer than the five seconds the second request waits, so that one gives up first and the
    // running one ends about three seconds later.
    ItemSearch::setTransferTimeoutForTesting(8000);
    fixture.shop->setMode(SorvTest::HttpServer::NeverAnswer);
    ShopBook first;
    first.setTitle(QStringLiteral("First"));
    ShopBook second;
    second.setTitle(QStringLiteral("Second"));
    QSignalSpy ended(plugin, &Amazon::requestEnded);
    plugin->recieveBuyData(&first);
    plugin->recieveBuyData(&second);
    QVERIFY(errors->isEmpty());
    // Five seconds later the waiting one gives up, while the first still runs.
    QVERIFY(QTest::qWaitFor([&] { return !errors->isEmpty(); }, SorvTest::hangBound(10000)));
    // Giving up is told as an error, not as an end: requestEnded is left to the request that runs.
    QVERIFY(ended.isEmpty());
    QCOMPARE(errors->size(), 1);
    QCOMPARE(errors->first().first().toString(),
             QStringLiteral("Could not start recieving buy data, because of pending queries."));
    QCOMPARE(fixture.shop->requestCount(), 1);
    // The first ends with the transfer timeout, and the plug-in is free again.
    QVERIFY(QTest::qWaitFor([&] { return !ended.isEmpty(); }, SorvTest::hangBound(15000)));
    // The request that gave up is not taken up again once the plug-in is free, as the unchanged
    // request count shows.
    QCOMPARE(offers->size(), 0);
    QCOMPARE(fixture.shop->requestCount(), 1);
}

QTEST_MAIN(TestAmazonOffers)
#include "tst_amazonoffers.moc"
