// Searches of the shop plug-in against a fake shop: which conditions reach
// the request, how replies become media page by page, how every bad reply
// ends the search cleanly, and what happens to a search that is overtaken.

#include "amazonfixture.h"

#include "model/materialpersonsmodel.h"
#include "model/person.h"
#include "model/sqlconstraint.h"

#include "amazonsettings.h"
#include "amazonsetupobject.h"

#include <dialoganswerer.h>
#include <hostilereplies.h>
#include <vnetworkaccessmanager.h>
#include <vsettingsmodelitem.h>
#include <vxmlguard.h>
#include <vsqldatabase.h>
#include <hangbound.h>

#include <QAction>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTextEdit>
#include <QSignalSpy>
#include <QTimer>

using ShopTest::ShopModel;

namespace {

// Binds the values in the order given, which the row on keyword order relies on.
SqlConstraint condition(const QString& text, const QStringList& values)
{
    SqlConstraint constraint;
    constraint.setConstraint(text);
    for (const QString& value : values)
        constraint.addBindValue(value);
    return constraint;
}

// The text goes in as it is: a caller who wants the wildcards of the search dock writes the
// percent signs himself.
QList<SqlConstraint> titleSearch(const QString& title)
{
    return { condition(QStringLiteral("title LIKE ?"), { title }) };
}

// Made to tempt the parser: a second Creator whose role is not taken, a Label that differs from
// the Publisher, three reviews of which the middle one is longest (19 characters against 10 and
// 17), and track numbers that start again on the second disc.
const QByteArray richItem = R"(<Item><ASIN>B0001</ASIN>
<ItemAttributes>
  <Title>Ride the Lightning</Title>
  <Artist>Metallica</Artist>
  <Author>Anna Miller</Author>
  <Creator Role="Herausgeber">Hans Georg Herold</Creator>
  <Creator Role="Editor">Eve Ignored</Creator>
  <Edition>2nd ed.</Edition>
  <Publisher>Pub A</Publisher>
  <Label>Label B</Label>
  <PublicationDate>2004-11</PublicationDate>
  <EAN>9783499135996</EAN>
  <NumberOfPages>320</NumberOfPages>
  <NumberOfDiscs>2</NumberOfDiscs>
  <ListPrice><Amount>1999</Amount><CurrencyCode>EUR</CurrencyCode></ListPrice>
</ItemAttributes>
<EditorialReviews>
  <EditorialReview><Content>Short one.</Content></EditorialReview>
  <EditorialReview><Content>The longest review.</Content></EditorialReview>
  <EditorialReview><Content>Same length twice</Content></EditorialReview>
</EditorialReviews>
<Tracks>
  <Disc Number="1"><Track Number="1">Fight Fire</Track><Track Number="2">Ride</Track><Track Number="3">For Whom</Track></Disc>
  <Disc Number="2"><Track Number="1">Fade</Track><Track Number="2">Trapped</Track><Track Number="3">Creeping</Track></Disc>
</Tracks>
</Item>)";

// The opposite of the rich item: a price below one euro, an edition without a digit, a date with a
// month name, and no reviews at all.
const QByteArray plainItem = R"(<Item><ASIN>B0002</ASIN><ItemAttributes>
  <Title>Cheap</Title><Edition>first edition</Edition><PublicationDate>November 2004</PublicationDate>
  <ListPrice><Amount>5</Amount><CurrencyCode>EUR</CurrencyCode></ListPrice>
</ItemAttributes></Item>)";

// No title: the book kind does not count it valid.
const QByteArray untitledItem = "<Item><ASIN>B0003</ASIN><EditorialReviews/></Item>";

// Counts the turns of the event loop from its making: a call that posts
// itself again each time it runs.
class TurnCounter : public QObject
{
public:
    // The first turn is posted, not run, so the count is 0 until the event loop comes round again.
    TurnCounter() { QTimer::singleShot(0, this, &TurnCounter::turn); }
    int turns = 0;

private:
    // Each run posts the next. The timers are bound to this object, so destroying the counter ends
    // the chain.
    void turn()
    {
        ++turns;
        QTimer::singleShot(0, this, &TurnCounter::turn);
    }
};

// Runs `then` from the event loop once the shop's reply has come in whole:
// after the plug-in itself heard of it.
void whenReplyFinished(SorvTest::HttpServer* shop, Amazon* plugin, QObject* context, std::function<void()> then)
{
    // The shop tells of the request before the answer is in, so the plug-in's reply object is
    // still running and its finished signal lies ahead. The posted call then runs after all direct
    // receivers of that signal, the plug-in among them. The connections stay until the caller cuts
    // them or `context` goes.
    QObject::connect(shop, &SorvTest::HttpServer::requestReceived, context, [plugin, context, then] {
        for (QNetworkReply* reply : plugin->findChildren<QNetworkReply*>()) {
            // A reply that has finished will not tell it again, so connecting to it would be of no
            // use.
            if (reply->isRunning())
                QObject::connect(reply, &QNetworkReply::finished, context, [context, then] {
                    QTimer::singleShot(0, context, then);
                });
        }
    });
}

}

class TestAmazonSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void conditions_data();
    void conditions();
    void itemsBecomeMedia();
    void paging_data();
    void paging();
    void failedReplies_data();
    void failedReplies();
    void untrustedShopIsRefused();
    void silentShopTimesOut();
    void hostileReplies_data();
    void hostileReplies();
    void overtakenSearch_data();
    void overtakenSearch();
    void searchWhileFailureIsTold_data();
    void searchWhileFailureIsTold();
    void noModel();
    void preparationRefuses_data();
    void preparationRefuses();
    void cancelledProgressEndsSearch();
    void longReplyLetsEventsThrough();
    void unloadEndsRunningRequest_data();
    void unloadEndsRunningRequest();
    void logDockFollowsSetting();
    void settingsAndSetUp();

private:
    // Runs one search to its end; false when it did not end in time.
    bool runSearch(MediaModel* model, const QList<SqlConstraint>& constraints, bool* sent = nullptr,
                   int timeoutMs = 15000);
    // The messages the plug-in has logged since init, oldest first.
    QStringList logLines() const;

    ShopTest::Fixture fixture;
    Amazon* plugin = nullptr;
    std::unique_ptr<QSignalSpy> errors;
    std::unique_ptr<QSignalSpy> logs;
    // Kept only to show that a search delivers no offers.
    std::unique_ptr<QSignalSpy> offers;
};

void TestAmazonSearch::initTestCase()
{
    fixture.setUp(QStringLiteral("amazonsearch"));
    plugin = fixture.plugin.get();
    // Gives the publisher of the rich item a row in the database, so itemsBecomeMedia can expect a
    // manufacturer id other than 0.
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (name) VALUES ('Pub A')")));
}

void TestAmazonSearch::cleanupTestCase()
{
    // As they are connected to the plug-in, the spies go before the fixture.
    errors.reset();
    logs.reset();
    offers.reset();
    fixture.tearDown();
}

void TestAmazonSearch::init()
{
    VNetworkAccessManager::setDeadlineForTesting(0);
    fixture.reset();
    // New spies for each test and each data row: the tests compare absolute counts and rely on
    // starting from zero.
    errors = std::make_unique<QSignalSpy>(plugin, &Amazon::error);
    logs = std::make_unique<QSignalSpy>(plugin, &Amazon::logMsg);
    offers = std::make_unique<QSignalSpy>(plugin, &Amazon::foundBuyData);
}

// Two answers in one call: the return value says that the request ended in time, `sent` what
// search() returned. A refused search has to end as well, so for it the function returns true with
// `sent` false.
bool TestAmazonSearch::runSearch(MediaModel* model, const QList<SqlConstraint>& constraints, bool* sent,
                                 int timeoutMs)
{
    // Listens before the search starts, so an end told inside search() is not missed.
    QSignalSpy ended(plugin, &Amazon::requestEnded);
    const bool started = plugin->search(model, constraints);
    if (sent)
        *sent = started;
    return QTest::qWaitFor([&] { return !ended.isEmpty(); }, timeoutMs);
}

QStringList TestAmazonSearch::logLines() const
{
    QStringList lines;
    for (const QList<QVariant>& signal : *logs)
        lines << signal.first().toString();
    return lines;
}

// The columns `title` and `keywords` hold the text expected in the request; an empty one means
// that the tag must be absent.
void TestAmazonSearch::conditions_data()
{
    QTest::addColumn<QList<SqlConstraint>>("constraints");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("keywords");

    // The plug-in is handed nothing but SQL text and values, so these texts are what tells the
    // kinds of condition apart. For the ISBN below, 978 goes before its first nine digits and the
    // check digit is made anew: the weighted sum of 978349913599 is 144, and 6 more make 150.
    const QString mins = QStringLiteral("id IN (SELECT materialsId FROM sorvanite_materialhasmins WHERE min LIKE ?)");
    const QString keywords = QStringLiteral("id IN (SELECT id FROM viewmaterialskeywords WHERE keyword=?)");
    // 349913599X is an ISBN-10; its EAN is 9783499135996.
    QTest::newRow("first MIN that converts")
        << QList<SqlConstraint>{ condition(mins, { "%12%", "%349913599X%", "%4006381333931%" }) } << true << QString()
        << QStringLiteral("9783499135996");
    // Neither "12" nor "abc" can become an EAN. With no other condition there is nothing to ask,
    // so the search is refused.
    QTest::newRow("no MIN converts")
        << QList<SqlConstraint>{ condition(mins, { "%12%", "%abc%" }) } << false << QString() << QString();
    // The wildcards of the database are not for the shop: "%Dune%" is sent as "Dune".
    QTest::newRow("title")
        << titleSearch(QStringLiteral("%Dune%")) << true << QStringLiteral("Dune") << QString();
    // The search dock doubles a typed backslash for the database; the shop
    // gets it as typed.
    QTest::newRow("title with a backslash")
        << titleSearch(QStringLiteral("%C:\\\\path\\\\%")) << true << QStringLiteral("C:\\path\\") << QString();
    // A title condition with two values is left out of the request, while the keywords go along,
    // joined by blanks in the order they were bound and not sorted.
    QTest::newRow("title with two values, keywords in order")
        << QList<SqlConstraint>{ condition(QStringLiteral("title LIKE ? OR title LIKE ?"), { "%A%", "%B%" }),
                                 condition(keywords, { "gamma", "alpha", "beta" }) }
        << true << QString() << QStringLiteral("gamma alpha beta");
    // A condition the shop has no field for is skipped, and here none remains.
    QTest::newRow("other conditions only")
        << QList<SqlConstraint>{ condition(QStringLiteral("genresId=?"), { "3" }) } << false << QString() << QString();
}

void TestAmazonSearch::conditions()
{
    QFETCH(QList<SqlConstraint>, constraints);
    QFETCH(bool, sent);
    QFETCH(QString, title);
    QFETCH(QString, keywords);

    // The shop has a hit ready for every row, so a row that wrongly sends its request would be
    // noticed.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("Hit")), "text/xml"));
    ShopModel model;
    bool started = false;
    QVERIFY(runSearch(&model, constraints, &started));
    QCOMPARE(started, sent);
    QCOMPARE(fixture.shop->requestCount(), sent ? 1 : 0);
    // The rest looks at the body of a request, and a refused search made none.
    if (!sent)
        return;
    const QString body = QString::fromUtf8(fixture.shop->requests().first().body);
    QVERIFY(body.contains(QLatin1String("<ns1:SearchIndex>Books</ns1:SearchIndex>")));
    // Compared as a yes or no in both directions, so a tag that should not be there fails the row
    // just as a missing one does.
    QCOMPARE(body.contains(QLatin1String("<ns1:Title>")), !title.isEmpty());
    if (!title.isEmpty())
        QVERIFY2(body.contains(QStringLiteral("<ns1:Title>%1</ns1:Title>").arg(title)), qPrintable(body));
    QCOMPARE(body.contains(QLatin1String("<ns1:Keywords>")), !keywords.isEmpty());
    if (!keywords.isEmpty())
        QVERIFY2(body.contains(QStringLiteral("<ns1:Keywords>%1</ns1:Keywords>").arg(keywords)), qPrintable(body));
    // The hit arrives whatever kind of condition asked for it.
    QCOMPARE(model.rowCount(), 1);
}

// One page with three items: the rich and the plain one become books in the order of the reply,
// the one without title is dropped without an error.
void TestAmazonSearch::itemsBecomeMedia()
{
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(3, 1, richItem + plainItem + untitledItem), "text/xml"));
    ShopModel model;
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("%Lightning%"))));
    QCOMPARE(errors->size(), 0);
    QCOMPARE(model.rowCount(), 2);

    ShopTest::ShopBook* rich = model.book(0);
    QVERIFY(rich);
    QCOMPARE(rich->title(), QStringLiteral("Ride the Lightning"));
    QCOMPARE(rich->source(), Medium::Found);
    QVERIFY(!rich->sourceIcon().isNull());
    // The shop gives amounts in cents: 1999 becomes 19.99.
    QCOMPARE(rich->listPrice(), 19.99);
    QCOMPARE(rich->description(), QStringLiteral("The longest review."));
    QCOMPARE(rich->manufacturerName(), QStringLiteral("Pub A"));
    // The name alone could be copied from the reply; an id other than 0 shows that it was found
    // among the manufacturers.
    QVERIFY(rich->manufacturer() != 0);
    QCOMPARE(rich->min(QStringLiteral("EAN")), QStringLiteral("9783499135996"));

    // Name and given name split at the last space; one word is a name alone.
    QVERIFY(rich->materialPersons());
    // Each person is written as "given name|name". The order is artist, author, creator, and the
    // creator with the role "Editor" is missing.
    QStringList persons;
    for (Person* person : rich->materialPersons()->personList())
        persons << person->givenName() + QLatin1Char('|') + person->name();
    QCOMPARE(persons, QStringList({ "|Metallica", "Anna|Miller", "Hans Georg|Herold" }));

    // Values without a field of their own go by the mapped attribute key.
    QCOMPARE(rich->valuesOf(QStringLiteral("bookEdition")), QList<QVariant>{ QStringLiteral("2") });
    QCOMPARE(rich->valuesOf(QStringLiteral("bookPages")), QList<QVariant>{ QStringLiteral("320") });
    QCOMPARE(rich->valuesOf(QStringLiteral("bookDiscs")), QList<QVariant>{ QStringLiteral("2") });
    // "2004-11" has no day, so the first of the month is taken.
    QCOMPARE(rich->valuesOf(QStringLiteral("bookDate")), QList<QVariant>{ QDate(2004, 11, 1) });
    const QList<QVariant> tracks = rich->valuesOf(QStringLiteral("bookTrack"));
    // Two discs with three tracks each. An entry is disc, track, title and an empty fourth value;
    // index 3 is the first track of disc 2, where the numbering starts again.
    QCOMPARE(tracks.size(), 6);
    QCOMPARE(tracks.at(0).toStringList(), QStringList({ "1", "1", "Fight Fire", "" }));
    QCOMPARE(tracks.at(2).toStringList(), QStringList({ "1", "3", "For Whom", "" }));
    QCOMPARE(tracks.at(3).toStringList(), QStringList({ "2", "1", "Fade", "" }));
    QCOMPARE(tracks.at(5).toStringList(), QStringList({ "2", "3", "Creeping", "" }));

    ShopTest::ShopBook* plain = model.book(1);
    QVERIFY(plain);
    // An amount of 5 is five cents, so it must not be read as whole euros.
    QCOMPARE(plain->listPrice(), 0.05);
    // "first edition" has no number to take and sets nothing, whereas "2nd ed." gave "2" above.
    QVERIFY(plain->valuesOf(QStringLiteral("bookEdition")).isEmpty());
    // A month name is no date the shop's formats know; the invalid date is still set.
    const QList<QVariant> dates = plain->valuesOf(QStringLiteral("bookDate"));
    QCOMPARE(dates.size(), 1);
    QVERIFY(!dates.first().toDate().isValid());
    QCOMPARE(plain->description(), QString());
    // The list prices of the items are no offers.
    QCOMPARE(offers->size(), 0);
}

// The number of requests is the smaller of `maxPages` and `totalPages`. The status texts tell the
// two cases apart by naming the shop's own page count as well when the limit cuts it.
void TestAmazonSearch::paging_data()
{
    QTest::addColumn<int>("maxPages");
    QTest::addColumn<int>("totalPages");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("firstStatus");
    QTest::addColumn<QString>("secondStatus");

    QTest::newRow("fewer pages than the limit") << 10 << 3 << 3
                                                << "Found 30 result(s) on 3 page(s), parsing details..."
                                                << "Parsing page 2 of 3";
    // 25 pages are offered and 10 allowed, so the second message counts to 10 and adds the 25 in
    // brackets.
    QTest::newRow("more pages than the limit") << 10 << 25 << 10
                                               << "Found 250 result(s) on 25 page(s), parsing details..."
                                               << "Parsing page 2 of 10 (of max. 25)";
    // No second page is parsed, so there is no second message to look for.
    QTest::newRow("one page allowed") << 1 << 5 << 1 << "Found 50 result(s) on 5 page(s), parsing details..."
                                      << QString();
}

void TestAmazonSearch::paging()
{
    QFETCH(int, maxPages);
    QFETCH(int, totalPages);
    QFETCH(int, requests);
    QFETCH(QString, firstStatus);
    QFETCH(QString, secondStatus);

    fixture.setSetting(QStringLiteral("maxPages"), maxPages);
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), [totalPages](const SorvTest::HttpRequest& request) {
        // The answer carries the page number it was asked for in its title, so the titles in the
        // model show that pages were asked for in order and none twice.
        const QByteArray page = QByteArray::number(ShopTest::requestedPage(request));
        // States ten results for each page, which gives the "30 result(s) on 3 page(s)" of the
        // first row, yet sends one item per page: the rows of the model therefore equal the
        // requests.
        return SorvTest::HttpResponse(200, ShopTest::itemPage(totalPages * 10, totalPages,
                                                              ShopTest::titledItem("Page " + page)), "text/xml");
    });
    ShopModel model;
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("Dune"))));
    QCOMPARE(fixture.shop->requestCount(), requests);
    QCOMPARE(model.rowCount(), requests);
    // Shop pages count from 1, requests and model rows from 0.
    for (int i = 0; i < requests; ++i) {
        QCOMPARE(ShopTest::requestedPage(fixture.shop->requests().at(i)), i + 1);
        QCOMPARE(model.book(i)->title(), QStringLiteral("Page %1").arg(i + 1));
    }
    const QStringList lines = logLines();
    QVERIFY(lines.contains(firstStatus));
    if (!secondStatus.isEmpty())
        QVERIFY2(lines.contains(secondStatus), qPrintable(lines.filter(QStringLiteral("Parsing")).join(QLatin1Char(';'))));
    // The first page is fetched by the search itself, so three requests leave two such lines.
    QCOMPARE(lines.filter(QStringLiteral("Fetching next page")).size(), requests - 1);
}

// `error` and `logged` are compared as beginnings of the texts. An empty `error` means that no
// error may be told at all, an empty `logged` that the log is not searched.
void TestAmazonSearch::failedReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("logged");

    using ShopTest::itemPage;
    using ShopTest::response;
    // A usable item goes into most replies, so an empty model shows that the reply was refused and
    // not that it had nothing to offer.
    const QByteArray item = ShopTest::titledItem("Never");
    // Ends before the position, which the rows below leave open except where it is certain.
    const QString parseError = QStringLiteral("Could not convert data into an XML-DOM-Document.\nError in Line ");

    // An empty body fails at the very start of the document, and for this position the log adds a
    // hint on the credentials.
    QTest::newRow("empty body") << 200 << QByteArray() << parseError + QStringLiteral("1, Column 1")
                                << "An empty file (Indicated by \"Error in Line 1, Column 1\")\nis mostly returned, if the credentials are not correct!";
    QTest::newRow("truncated") << 200 << itemPage(1, 1, item).left(150) << parseError << QString();
    QTest::newRow("not XML") << 200 << QByteArray("Service temporarily unavailable") << parseError << QString();
    // The element names are the shop's, but each has the prefix of another namespace, so none of
    // them may be taken for the shop's own.
    QTest::newRow("foreign prefixed namespace")
        << 200
        << QByteArray("<?xml version=\"1.0\"?><x:ItemSearchResponse xmlns:x=\"urn:example:other\"><x:Items><x:Request>"
                      "<x:IsValid>True</x:IsValid></x:Request><x:TotalResults>1</x:TotalResults>"
                      "<x:TotalPages>1</x:TotalPages><x:Item><x:ItemAttributes><x:Title>Never</x:Title>"
                      "</x:ItemAttributes></x:Item></x:Items></x:ItemSearchResponse>")
        << "No valid document!\n(IsValid tag not found)" << QString();
    // 6 MB stay below the limit of 8 MB, so this document is read to its end and refused for what
    // it lacks.
    QTest::newRow("large document of something else")
        << 200 << QByteArray("<html><body><p>") + QByteArray(6 * 1024 * 1024, 'x') + QByteArray("</p></body></html>")
        << "No valid document!\n(IsValid tag not found)" << QString();
    // The same document with 40 MB is refused for its size before its content matters.
    QTest::newRow("huge document of something else")
        << 200 << QByteArray("<html><body><p>") + QByteArray(40 * 1024 * 1024, 'x') + QByteArray("</p></body></html>")
        << "Could not convert data into an XML-DOM-Document.\nThe document is larger than 8 MB." << QString();
    // Count, pages and item are all in order; the "False" in the validity tag has to outweigh
    // them.
    QTest::newRow("request not valid")
        << 200 << response("<TotalResults>1</TotalResults><TotalPages>1</TotalPages>" + item, "False")
        << "Request was not valid!" << QString();
    QTest::newRow("no result count") << 200 << response("<TotalPages>1</TotalPages>" + item)
                                     << "No valid document!\n(Result count not found)" << QString();
    // The count has to be there exactly once: two equal ones are refused with the same message as
    // none.
    QTest::newRow("two result counts")
        << 200 << response("<TotalResults>1</TotalResults><TotalResults>1</TotalResults><TotalPages>1</TotalPages>" + item)
        << "No valid document!\n(Result count not found)" << QString();
    // A count of 0 wins over the item that is sent along.
    QTest::newRow("no results") << 200 << itemPage(0, 1, item) << "No results found!" << QString();
    QTest::newRow("no page count") << 200 << response("<TotalResults>1</TotalResults>" + item)
                                   << "No valid document!\n(Page count not found)" << QString();
    QTest::newRow("no pages") << 200 << itemPage(1, 0, item) << "No results found (No pages)!" << QString();
    // The counts promise one result on one page, but there is no item to go with them.
    QTest::newRow("no items") << 200 << itemPage(1, 1, QByteArray()) << "No Items found!" << QString();
    // Network errors go to the log only.
    QTest::newRow("server error") << 500 << itemPage(1, 1, item) << QString() << "Request error\nUnknown\nat request\n";
}

void TestAmazonSearch::failedReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, logged);

    fixture.shop->route("POST", QStringLiteral("/onca/soap"), SorvTest::HttpResponse(status, body, "text/xml"));
    ShopModel model;
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("Never"))));
    // No failed reply may leave a medium behind, not even one that contains a complete item.
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(offers->size(), 0);
    // Told once or not at all: one failure must not raise a second message.
    if (error.isEmpty()) {
        QCOMPARE(errors->size(), 0);
    } else {
        QCOMPARE(errors->size(), 1);
        const QString text = errors->first().first().toString();
        QVERIFY2(text.startsWith(error), qPrintable(text));
    }
    if (!logged.isEmpty()) {
        const QStringList lines = logLines();
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(logged); }),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }
    // The log keeps the start of a reply, never all of it.
    for (const QString& line : logLines())
        QVERIFY2(line.size() <= 2 * VXmlGuard::excerptSize, qPrintable(QString::number(line.size())));

    // Ready for the next search.
    body.clear();
    // Takes the place of the failing route. A failure that left the plug-in busy or kept old data
    // would show in the search that follows.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("Next")), "text/xml"));
    ShopModel next;
    QVERIFY(runSearch(&next, titleSearch(QStringLiteral("Next"))));
    QCOMPARE(next.rowCount(), 1);
}

void TestAmazonSearch::untrustedShopIsRefused()
{
    // A certificate made apart from the one the fixture uses by default, so the plug-in has no
    // reason to accept it.
    SorvTest::TestCertificate stranger;
    QVERIFY2(stranger.generate(), qPrintable(stranger.error()));
    // Starts the shop again with the foreign certificate. The route has to be set afterwards, on
    // the shop that now runs.
    fixture.reset(stranger.serverCertificate(), stranger.serverKey());
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("Forged")), "text/xml"));
    ShopModel model;
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("Forged"))));
    QCOMPARE(model.rowCount(), 0);
    // The TLS handshake fails before any HTTP is spoken, so the conditions of the search do not
    // reach the stranger.
    QCOMPARE(fixture.shop->requestCount(), 0);
    // The log names the failure and the full address. The port is filled in at run time, as the
    // fake shop's port is not fixed here.
    const QString expected = QStringLiteral("Request error\nUnknown\nat request\n%1.")
                                 .arg(QStringLiteral("https://127.0.0.1:%1/onca/soap?Service=AWSECommerceService")
                                          .arg(fixture.shop->serverPort()));
    QVERIFY2(logLines().contains(expected), qPrintable(logLines().join(QLatin1Char('\n'))));
    // As with other network errors, the error signal stays silent.
    QCOMPARE(errors->size(), 0);
}

void TestAmazonSearch::silentShopTimesOut()
{
    // Room for the TLS handshake of a loaded machine: the request has to
    // reach the shop before its time runs out.
    ItemSearch::setTransferTimeoutForTesting(2000);
    // Takes the request and leaves it without an answer, so only the time limit can end the
    // search.
    fixture.shop->setMode(SorvTest::HttpServer::NeverAnswer);
    ShopModel model;
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("Silence"))));
    // Shows that the time ran out while waiting for the answer and not while connecting.
    QCOMPARE(fixture.shop->requestCount(), 1);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY2(!logLines().filter(QStringLiteral("Request error\nTimeout\nat request\n")).isEmpty(),
             qPrintable(logLines().join(QLatin1Char('\n'))));
}

void TestAmazonSearch::hostileReplies_data()
{
    SorvTest::hostileReplyRows();
}

// For each kind of bad reply this checks the message, the time, the memory and the length of the
// log lines.
void TestAmazonSearch::hostileReplies()
{
    QFETCH(int, kind);
    QFETCH(SorvTest::HostileReply, reply);
    // The shop's own deadline, shortened: a trickle ends only by it.
    ItemSearch::setDeadlineForTesting(reply.deadlineMs);
    // With the log shown, which keeps only the beginning of a reply; the log
    // dock goes again afterwards.
    fixture.setSetting(QStringLiteral("showLogs"), true);
    const auto unloadLog = qScopeGuard([this] { plugin->unload(); });
    // How much of a body made while it is sent the shop let come.
    auto served = std::make_shared<qint64>(0);
    // Bodies that are made piece by piece get a wrapper that counts the bytes handed out. The
    // count is shared, so it lives as long as the route that holds it.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), [reply, served](const SorvTest::HttpRequest&) {
        SorvTest::HttpResponse response = reply.make();
        if (response.nextPiece) {
            // The inner function is copied into the wrapper before the assignment replaces it; a
            // wrapper that looked it up in `response` would call itself.
            response.nextPiece = [next = response.nextPiece, served] {
                const QByteArray piece = next();
                *served += piece.size();
                return piece;
            };
        }
        return response;
    });
    // Made here because only the trickle is told as information.
    QSignalSpy information(plugin, &Amazon::information);

    ShopModel model;
    // Made right before the search, so the growth measured is that of the reply and not of the
    // set-up.
    SorvTest::PeakMemory memory;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("Hostile"))));
    const qint64 took = clock.elapsed();

    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(fixture.shop->requestCount(), 1);
    const QString refused = QStringLiteral("Could not convert data into an XML-DOM-Document.\n");
    QStringList texts;
    for (const QList<QVariant>& signal : qAsConst(*errors))
        texts << signal.first().toString();
    // The limits of depth and size have texts of their own, and the trickle is a network failure;
    // the other kinds are ordinary parse errors.
    switch (kind) {
    case SorvTest::TooDeep:
        QCOMPARE(texts, QStringList{ refused + QStringLiteral("The document is nested deeper than 256 levels.") });
        break;
    case SorvTest::TooLarge:
        QCOMPARE(texts, QStringList{ refused + QStringLiteral("The document is larger than 8 MB.") });
        // Cut off on the way, not refused after all 50 MB were read; what
        // the server got rid of meanwhile is at most the limit and the
        // socket buffers. Under the address sanitizer the reader is slow
        // enough that a quiet machine's server sends all 50 MB before it
        // stops (3 runs of 4 seen), so only the plain build counts them.
        if (!SorvTest::underAddressSanitizer())
            QVERIFY2(*served < 24 * 1024 * 1024, qPrintable(QString::number(*served)));
        break;
    // A reply that keeps coming slowly is cut off by the deadline. It counts as a timeout: no
    // error, but a line in the log and one information for the user.
    case SorvTest::Trickle:
        QCOMPARE(texts, QStringList());
        QVERIFY(!logLines().filter(QStringLiteral("Request error\nTimeout\nat request\n")).isEmpty());
        QCOMPARE(information.count(), 1);
        QCOMPARE(information.first().first().toString(), QStringLiteral("The Amazon search failed: Timeout"));
        break;
    // Only the beginning is compared, as line and column depend on the reply.
    default:
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(refused + QStringLiteral("Error in Line ")), qPrintable(texts.first()));
    }
    // Two seconds of slack above the deadline of the row. This also catches a parser that takes
    // too long over a reply that arrived quickly.
    QVERIFY2(took < reply.deadlineMs + 2000, qPrintable(QString::number(took)));
    for (const QString& line : logLines())
        QVERIFY2(line.size() <= 2 * VXmlGuard::excerptSize, qPrintable(QString::number(line.size())));
    // The bound of 32 MB is less than the 50 MB of the largest body, so holding that body whole
    // would exceed it. The sanitizer needs memory of its own, which would spoil the figure.
    if (!SorvTest::underAddressSanitizer()) {
        const qint64 grown = memory.grownBytes();
        QVERIFY2(grown >= 0 && grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
    }
}

void TestAmazonSearch::overtakenSearch_data()
{
    QTest::addColumn<bool>("secondSearch");
    QTest::newRow("second search while parsing") << true;
    QTest::newRow("model deleted while parsing") << false;
}

// A search is interrupted after its first medium, by a second search or by the loss of its model.
// Either way it must stop without an error and leave the plug-in usable.
void TestAmazonSearch::overtakenSearch()
{
    QFETCH(bool, secondSearch);

    QByteArray many;
    // Eight items, so several are left to be made when the first one triggers the interruption.
    for (int i = 0; i < 8; ++i)
        many += ShopTest::titledItem("Slow " + QByteArray::number(i));
    // One route serves both searches and tells them apart by the title in the request.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), [&](const SorvTest::HttpRequest& request) {
        const bool second = request.body.contains("<ns1:Title>Second</ns1:Title>");
        return SorvTest::HttpResponse(200, second ? ShopTest::itemPage(2, 1, ShopTest::titledItem("S1") + ShopTest::titledItem("S2"))
                                                  : ShopTest::itemPage(8, 1, many),
                                      "text/xml");
    });

    // The guarded pointer turns null when the model is deleted, which the waiting below relies on.
    QPointer<ShopModel> first = new ShopModel;
    ShopModel second;
    QSignalSpy ended(plugin, &Amazon::requestEnded);
    // At the first medium, while the plug-in lets events through between items.
    bool overtaken = false;
    // The model tells this for each medium, so the flag lets only the first one act.
    connect(first.data(), &QAbstractItemModel::layoutChanged, this, [&] {
        if (overtaken)
            return;
        overtaken = true;
        // Posted, since the model must not be deleted while it is still sending its own signal.
        // The second search starts before the deletion, so it overtakes a search whose model still
        // exists.
        QTimer::singleShot(0, this, [&] {
            if (secondSearch)
                QVERIFY(plugin->search(&second, titleSearch(QStringLiteral("Second"))));
            delete first.data();
        });
    });
    QVERIFY(plugin->search(first.data(), titleSearch(QStringLiteral("First"))));
    QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }, SorvTest::hangBound(10000)));
    if (secondSearch) {
        // The rows are awaited and not the end of a request, which could also be that of the
        // overtaken search.
        QVERIFY(QTest::qWaitFor([&] { return second.rowCount() == 2; }, SorvTest::hangBound(10000)));
        QCOMPARE(second.book(0)->title(), QStringLiteral("S1"));
        QCOMPARE(fixture.shop->requestCount(), 2);
    } else {
        // A request whose model is gone still has to tell its end.
        QVERIFY(QTest::qWaitFor([&] { return !ended.isEmpty(); }, SorvTest::hangBound(10000)));
        QCOMPARE(fixture.shop->requestCount(), 1);
    }
    QCOMPARE(errors->size(), 0);

    // Nothing of the first search is left to run.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("After")), "text/xml"));
    ShopModel after;
    QVERIFY(runSearch(&after, titleSearch(QStringLiteral("After"))));
    QCOMPARE(after.rowCount(), 1);
    // The last search has filled its own model; the one before it must not have grown.
    QCOMPARE(second.rowCount(), secondSearch ? 2 : 0);
}

void TestAmazonSearch::searchWhileFailureIsTold_data()
{
    QTest::addColumn<QByteArray>("body"); // empty: the connection is closed
    QTest::addColumn<bool>("asError");    // else as information

    // A complete page from which the rows make their faults by adding or cutting.
    const QByteArray page = ShopTest::itemPage(1, 1, ShopTest::titledItem("Never"));
    // 300 levels are more than the 256 the reader accepts.
    QTest::newRow("nested 300 deep") << SorvTest::nested(300) << true;
    // The page itself is in order; the blanks after it push the reply over 8 MB.
    QTest::newRow("9 MB") << page + QByteArray(9 * 1024 * 1024, ' ') << true;
    QTest::newRow("half a reply") << page.left(page.size() / 2) << true;
    QTest::newRow("no items") << ShopTest::itemPage(1, 1, QByteArray()) << true;
    // A closed connection is a network failure, which is told as information and not as an error.
    QTest::newRow("connection closed") << QByteArray() << false;
}

// A failed request ends before it says so: a search started by whoever hears
// of the failure (a nested event loop of a message box, say) runs to its end
// and finds its items.
void TestAmazonSearch::searchWhileFailureIsTold()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, asError);

    const SorvTest::HttpResponse failing = body.isEmpty() ? SorvTest::HttpResponse::closeConnection()
                                                          : SorvTest::HttpResponse(200, body, "text/xml");
    // Answers by title and not by turn, so the second search gets its item no matter how often the
    // first request arrives.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), [failing](const SorvTest::HttpRequest& request) {
        return request.body.contains("<ns1:Title>Next</ns1:Title>")
            ? SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("Next")), "text/xml")
            : failing;
    });
    ShopModel next;
    bool told = false;
    auto searchAgain = [&] {
        // Only the first message starts a search; a further one must not start it again.
        if (told)
            return;
        told = true;
        // Called straight from the signal, while the plug-in is still telling of the failure. If
        // the failed request were not over by then, its clean-up would hit the new search.
        QVERIFY(plugin->search(&next, titleSearch(QStringLiteral("Next"))));
    };
    if (asError)
        connect(plugin, &Amazon::error, this, searchAgain);
    else
        connect(plugin, &Amazon::information, this, searchAgain);
    // The slots refer to local variables while their context, the test object, lives on. The guard
    // cuts them on each way out, a failed check included.
    const auto disconnectAll = qScopeGuard([this] { disconnect(plugin, nullptr, this, nullptr); });

    ShopModel failed;
    QVERIFY(plugin->search(&failed, titleSearch(QStringLiteral("Failing"))));
    QTRY_VERIFY_WITH_TIMEOUT(told, SorvTest::hangBound(15000));
    QTRY_COMPARE_WITH_TIMEOUT(next.rowCount(), 1, SorvTest::hangBound(15000));
    QCOMPARE(next.book(0)->title(), QStringLiteral("Next"));
    // The item found by the second search must not land in the model of the first.
    QCOMPARE(failed.rowCount(), 0);
    // Asked once (Qt itself may send a request again whose connection closed).
    const QList<SorvTest::HttpRequest> requests = fixture.shop->requests();
    QCOMPARE(std::count_if(requests.cbegin(), requests.cend(), [](const SorvTest::HttpRequest& request) {
                 return request.body.contains("<ns1:Title>Next</ns1:Title>");
             }), 1);
}

// The refusal is complete when search() returns, so there is nothing to wait for: it returns
// false, tells one information and sends no request.
void TestAmazonSearch::noModel()
{
    QSignalSpy information(plugin, &Amazon::information);
    QVERIFY(!plugin->search(nullptr, titleSearch(QStringLiteral("Any"))));
    QCOMPARE(information.size(), 1);
    QCOMPARE(information.first().first().toString(), QStringLiteral("No result model given!"));
    QCOMPARE(fixture.shop->requestCount(), 0);
}

// An empty `message` means a refusal without a word. `dialogs` is the number of dialogs that may
// open on the way.
void TestAmazonSearch::preparationRefuses_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("mediaAttrs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("dialogs");

    // The mapping is complete in the first row, so the category alone is the reason for the
    // refusal there.
    const QStringList complete{ "bookEdition", "bookPages", "bookDate", "bookDiscs", "bookTrack" };
    QTest::newRow("category not supported") << "notsupported" << complete << QString() << 0;
    // The mapping dialog asks while the pairs are incomplete; the user cancels.
    QTest::newRow("mapping lists of different lengths")
        << "Books" << QStringList{ "bookEdition", "bookPages" } << "Settings are not correct" << 1;
}

void TestAmazonSearch::preparationRefuses()
{
    QFETCH(QString, category);
    QFETCH(QStringList, mediaAttrs);
    QFETCH(QString, message);
    QFETCH(int, dialogs);

    fixture.setSetting(QStringLiteral("book"), category);
    // Written past the fixture's setter, because the mapping has a settings group of its own.
    QSettings().setValue(QStringLiteral("mappingamazonbook/mediaAttrs"), mediaAttrs);
    SorvTest::DialogAnswerer answerer;
    // Stands for the user who cancels: a dialog the test did not announce is rejected, which keeps
    // the search from waiting for an answer.
    answerer.setRejectUnexpected(true);
    QSignalSpy information(plugin, &Amazon::information);
    ShopModel model;
    // Starts as true, so the false checked below can only come from the search.
    bool sent = true;
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("Dune")), &sent));
    QVERIFY(!sent);
    QCOMPARE(fixture.shop->requestCount(), 0);
    // Shows that the silent refusal opened no dialog and that the mapping dialog was not shown
    // again after the cancelling.
    QCOMPARE(answerer.answered().size(), dialogs);
    QCOMPARE(information.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(information.first().first().toString(), message);
    QCOMPARE(errors->size(), 0);
}

void TestAmazonSearch::cancelledProgressEndsSearch()
{
    QByteArray three;
    for (const char* title : { "One", "Two", "Three" })
        three += ShopTest::titledItem(title);
    // Nine results on three pages, three items in this one: cancelling has to stop both the items
    // left on the page and the pages after it.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(9, 3, three), "text/xml"));
    // Guarded, so it also shows at the end that the progress item was deleted.
    QPointer<QWidget> progress;
    connect(plugin, &Amazon::showStatusWidget, this, [&](QWidget* widget) { progress = widget; });
    ShopModel model;
    // The user cancels while the first medium is being added.
    connect(&model, &QAbstractItemModel::layoutChanged, this, [&] {
        // The slot is called by name, because the test knows the progress item only as a QWidget.
        if (progress)
            QMetaObject::invokeMethod(progress, "cancel");
    });
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("One"))));
    // The slot writes to a local variable and would outlive it, as its context is the test object.
    disconnect(plugin, &Amazon::showStatusWidget, this, nullptr);
    // The medium in work when the user cancels is kept; no second one follows, and no further page
    // is asked for.
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(fixture.shop->requestCount(), 1);
    QCOMPARE(errors->size(), 0);
    // The progress item went with the request.
    QVERIFY(progress.isNull());
}

// A long reply is read, and made into media, over many turns of the event
// loop: the window stays responsive meanwhile.
void TestAmazonSearch::longReplyLetsEventsThrough()
{
    const int items = 500;
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::longPage(items, 12000), "text/xml"));
    std::unique_ptr<TurnCounter> counter;
    // The counting starts when the reply is in, so the turns spent waiting for the network do not
    // make the result look better.
    whenReplyFinished(fixture.shop.get(), plugin, this, [&] { counter = std::make_unique<TurnCounter>(); });
    int turnsAtChecks = -1;
    // This log line stands between reading and making media: the turns counted up to it belong to
    // the reading.
    connect(plugin, &Amazon::logMsg, this, [&](const QString& line) {
        if (counter && line == QLatin1String("Checking wether request was valid"))
            turnsAtChecks = counter->turns;
    });
    ShopModel model;
    int turnsAtFirstMedium = -1;
    // Notes the first medium alone; the turns from there to the end belong to the making of media.
    connect(&model, &QAbstractItemModel::layoutChanged, this, [&] {
        if (counter && turnsAtFirstMedium < 0)
            turnsAtFirstMedium = counter->turns;
    });
    // The slots use the local counter and model, so they have to be cut before these go.
    const auto disconnectAll = qScopeGuard([this] {
        disconnect(plugin, nullptr, this, nullptr);
        disconnect(fixture.shop.get(), nullptr, this, nullptr);
    });

    // Making media takes long in a sanitized build.
    QVERIFY(runSearch(&model, titleSearch(QStringLiteral("Long")), nullptr, 120000));
    // Without a counter neither figure would have been taken, and the checks below would mean
    // nothing.
    QVERIFY(counter);
    QCOMPARE(model.rowCount(), items);
    QCOMPARE(errors->size(), 0);
    // Both bounds are low on purpose to suit a fast machine: reading or making media in one go
    // would still stay below them.
    QVERIFY2(turnsAtChecks >= 3, qPrintable(QString::number(turnsAtChecks)));
    QVERIFY2(counter->turns - turnsAtFirstMedium >= 2,
             qPrintable(QStringLiteral("%1 %2").arg(turnsAtFirstMedium).arg(counter->turns)));
}

void TestAmazonSearch::unloadEndsRunningRequest_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("request sent") << "request sent";
    QTest::newRow("reply being read") << "reply being read";
    QTest::newRow("media being made") << "media being made";
}

// Unloading the plug-in ends its running request at once, at whatever step:
// the reply is given up, the progress item goes, the end is told once, and
// nothing of the request comes afterwards.
void TestAmazonSearch::unloadEndsRunningRequest()
{
    QFETCH(QString, step);
    const int items = 300;
    // For this step the shop stays silent, so the reply is sure to be open when the plug-in is
    // unloaded.
    const bool unanswered = step == QLatin1String("request sent");
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        unanswered ? SorvTest::HttpResponse::neverAnswer()
                                   : SorvTest::HttpResponse(200, ShopTest::longPage(items, 20000), "text/xml"));
    QPointer<QWidget> progress;
    connect(plugin, &Amazon::showStatusWidget, this, [&](QWidget* widget) { progress = widget; });
    ShopModel model;
    QSignalSpy ended(plugin, &Amazon::requestEnded);

    bool unloaded = false;
    // The -1 marks a value that was not taken and cannot pass for a real count.
    int rowsAtUnload = -1;
    int logsAtUnload = -1;
    bool checkedBeforeUnload = false;
    bool replyRanUntilUnload = false;
    bool replyEndedWithUnload = false;
    // Notes the state before the unloading, unloads, and notes the state after it. The signals
    // that lead here may come again, so only the first call counts.
    auto unloadNow = [&] {
        if (unloaded)
            return;
        unloaded = true;
        rowsAtUnload = model.rowCount();
        checkedBeforeUnload = logLines().contains(QStringLiteral("Checking wether request was valid"));
        // Guarded pointers, because unloading may delete the replies that are looked at
        // afterwards.
        QList<QPointer<QNetworkReply>> running;
        for (QNetworkReply* reply : plugin->findChildren<QNetworkReply*>()) {
            if (reply->isRunning())
                running << reply;
        }
        replyRanUntilUnload = !running.isEmpty();
        // The end must not have been told before, so the one counted later stems from the
        // unloading.
        QVERIFY(ended.isEmpty());
        QVERIFY(progress);
        plugin->unload();
        // Taken after unload() has returned: what it logs itself is allowed, anything later is
        // not.
        logsAtUnload = logs->size();
        // Deleted or finished both count as given up. For an empty list this is true as well,
        // which is why the step with the silent shop also checks that a reply was running.
        replyEndedWithUnload = std::all_of(running.cbegin(), running.cend(), [](const QPointer<QNetworkReply>& reply) {
            return !reply || reply->isFinished();
        });
    };
    if (unanswered) {
        // Posted, so the unloading does not happen inside the fake shop's own signal.
        connect(fixture.shop.get(), &SorvTest::HttpServer::requestReceived, this,
                [&] { QTimer::singleShot(0, this, unloadNow); });
    } else if (step == QLatin1String("reply being read")) {
        whenReplyFinished(fixture.shop.get(), plugin, this, unloadNow);
    } else {
        // Within the making of the page, as a receiver of the model may end
        // the request: where a posted unload lands would depend on the pace
        // of the machine.
        connect(&model, &QAbstractItemModel::layoutChanged, this, [&] {
            // Two of the 300 items are in the model then, so the making has begun and is far from
            // done.
            if (model.rowCount() == 2)
                unloadNow();
        });
    }
    const auto disconnectAll = qScopeGuard([this] {
        disconnect(plugin, nullptr, this, nullptr);
        disconnect(fixture.shop.get(), nullptr, this, nullptr);
    });

    QVERIFY(plugin->search(&model, titleSearch(QStringLiteral("Unloaded"))));
    QTRY_VERIFY_WITH_TIMEOUT(unloaded, SorvTest::hangBound(15000));
    // The step was the one asked for.
    if (unanswered) {
        // Makes sure that the check on ended replies had a reply to look at.
        QVERIFY(replyRanUntilUnload);
    } else if (step == QLatin1String("reply being read")) {
        // The reply was in but not read to its end: its validity had not been checked and no
        // medium made.
        QVERIFY(!checkedBeforeUnload);
        QCOMPARE(rowsAtUnload, 0);
    } else {
        QVERIFY2(rowsAtUnload > 0 && rowsAtUnload < items, qPrintable(QString::number(rowsAtUnload)));
    }
    QVERIFY(replyEndedWithUnload);
    QCOMPARE(ended.size(), 1);
    QVERIFY(progress.isNull());

    // Whatever the request had posted to the event loop before runs now,
    // and adds nothing.
    bool drained = false;
    // Posted behind the request's own posted calls, so these have had their turn when the flag is
    // set.
    QTimer::singleShot(0, this, [&] { drained = true; });
    QTRY_VERIFY(drained);
    QCOMPARE(model.rowCount(), rowsAtUnload);
    QCOMPARE(logs->size(), logsAtUnload);
    // Still one: a leftover step must not tell the end a second time.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(errors->size(), 0);

    // The plug-in takes the next search as new.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("Next")), "text/xml"));
    ShopModel next;
    QVERIFY(runSearch(&next, titleSearch(QStringLiteral("Next"))));
    QCOMPARE(next.rowCount(), 1);
}

void TestAmazonSearch::logDockFollowsSetting()
{
    // The types have to be registered, or the spies could not record the dock, the action and the
    // area.
    qRegisterMetaType<QDockWidget*>();
    qRegisterMetaType<QAction*>();
    qRegisterMetaType<Qt::DockWidgetArea>();
    QSignalSpy docks(plugin, &Amazon::addNewDockWidget);
    QSignalSpy actions(plugin, &Amazon::addAction);
    fixture.shop->route("POST", QStringLiteral("/onca/soap"),
                        SorvTest::HttpResponse(200, ShopTest::itemPage(1, 1, ShopTest::titledItem("Logged")), "text/xml"));

    // The setting is off at first, and a search then offers no dock.
    ShopModel quiet;
    QVERIFY(runSearch(&quiet, titleSearch(QStringLiteral("Logged"))));
    QCOMPARE(docks.size(), 0);

    // Read at every preparation: the next search shows the log.
    fixture.setSetting(QStringLiteral("showLogs"), true);
    ShopModel loud;
    QVERIFY(runSearch(&loud, titleSearch(QStringLiteral("Logged"))));
    QCOMPARE(docks.size(), 1);
    // Guarded, to see at the end that unloading deletes the dock.
    QPointer<QDockWidget> dock = docks.first().at(0).value<QDockWidget*>();
    QVERIFY(dock);
    QCOMPARE(dock->objectName(), QStringLiteral("amazonLogWidget"));
    QCOMPARE(dock->windowTitle(), QStringLiteral("Amazon Log"));
    QCOMPARE(docks.first().at(1).value<Qt::DockWidgetArea>(), Qt::BottomDockWidgetArea);
    QCOMPARE(actions.size(), 1);
    auto* action = actions.first().at(0).value<QAction*>();
    QCOMPARE(action->objectName(), QStringLiteral("logAction"));
    QVERIFY(action->isCheckable());
    // The second argument names the menu the action is meant for.
    QCOMPARE(actions.first().at(1).toString(), QStringLiteral("viewMenu"));
    auto* view = qobject_cast<QTextEdit*>(dock->widget());
    QVERIFY(view);
    // The dock is made during the preparation, early enough to receive the messages of the same
    // search.
    QVERIFY(view->toPlainText().contains(QLatin1String("Found 1 result(s) on 1 page(s), parsing details...")));

    // One dock for the life of the plug-in, and each message once in it.
    ShopModel again;
    QVERIFY(runSearch(&again, titleSearch(QStringLiteral("Logged"))));
    QCOMPARE(docks.size(), 1);
    // Two searches have run since the dock exists, and each wrote the line once. The quiet search
    // before is not in it, and a second connection to the log would give more.
    QCOMPARE(view->toPlainText().count(QLatin1String("Found 1 result(s)")), 2);

    // A purchase writes the messages of its window to the same log.
    fixture.shop->route("POST", QStringLiteral("/onca/soap"), SorvTest::HttpResponse(500, QByteArray("down")));
    ShopTest::ShopBook book;
    book.setTitle(QStringLiteral("Logged"));
    // A complete offer for one copy, so the purchase gets as far as asking the shop and fails
    // there with the status 500.
    BuyData offer;
    offer.medium = &book;
    offer.shop = plugin;
    offer.found = true;
    offer.price = 10;
    offer.currency = QStringLiteral("EUR");
    offer.quantity = 1;
    offer.shopData = QStringLiteral("<ASIN>B1</ASIN><OfferListingId>L1</OfferListingId>");
    // Only the growth of the log is checked, as its text is up to the purchase window.
    const int before = view->toPlainText().size();
    QVERIFY(!plugin->purchase({ offer }, { { &book, 1 } }));
    QVERIFY(view->toPlainText().size() > before);
    // The failed window stays open to show the step; the test closes it.
    QList<QPointer<QWidget>> purchases;
    // The window is looked up among the top-level widgets by its class name, since nothing hands
    // it to the test.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("Purchase"))
            purchases << window;
    QCOMPARE(purchases.size(), 1);
    qDeleteAll(purchases);

    // Removes the dock with the plug-in's other parts, so later tests start without a log.
    QVERIFY(plugin->unload());
    QVERIFY(dock.isNull());
}

void TestAmazonSearch::settingsAndSetUp()
{
    // The test takes ownership of both objects and deletes them at the end.
    std::unique_ptr<VSettingsModelItem> item(plugin->settingsModelItem());
    QVERIFY(item);
    QVERIFY(qobject_cast<AmazonSettings*>(item->page()));
    std::unique_ptr<VSetupWizardObject> wizard(plugin->wizardObject());
    QVERIFY(qobject_cast<AmazonSetupObject*>(wizard.get()));
    // The wizard object is also a child of the plug-in. Deleting it here takes it off the parent's
    // list, so it is not deleted twice.
    QCOMPARE(wizard->parent(), static_cast<QObject*>(plugin));
}

QTEST_MAIN(TestAmazonSearch)
#include "tst_amazonsearch.moc"
