/*
 * Tests how ItemSearch builds its SOAP documents and the network requests that carry them:
 * content, signature, credentials, locale, limits and escaping. Most tests configure a fresh
 * ItemSearch through its setters, call getRequest() with a fixed time stamp, and then compare the
 * text with a golden file or look up single elements through the XML helpers. Signatures are
 * recomputed with Qt's HMAC, so the QCA code under test is not checked against itself. Settings,
 * the default QLocale, the transfer timeout and the locale hosts are shared by the whole process,
 * so init(), cleanup() and the tests themselves put them back between cases.
 */
#include "withoutprovider.h"
#include "settingssandbox.h"

#include "amazonidentity.h"
#include "itemsearch.h"
#include "testpaths.h"

#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using Setup = std::function<void(ItemSearch&)>;
// Lets a Setup travel through a test data column and QFETCH. The macro has to stand outside the
// anonymous namespace because it specialises a Qt template at global scope.
Q_DECLARE_METATYPE(Setup)

namespace {

// This pair must match what ItemSearch falls back to when neither its arguments nor the settings
// supply a value. The "built-in" credentials row checks that directly, and the default key of
// expectedSignature() relies on it in the other tests.
const char builtInAccessKey[] = "NGJBVEQGBVZXMDHDJO11";
const char builtInSecret[] = "fq7HGmpE0WsmY9MwNQ7QUoIXib7rYh0o2iBlgdib";
// Passed to getRequest() so that documents and signatures come out the same on each run; only
// currentTimeStamp() lets the builder take the clock.
const char stamp[] = "2009-01-01T12:00:00Z";
// Name of an environment variable. When it is set and not empty, this process is the child started
// by withoutProvider() and is expected to have no crypto provider.
const char childMarker[] = "SORV_ITEMSEARCH_NO_PROVIDER";

// Computed apart from the builder: Qt's own HMAC over kind and time stamp.
QString expectedSignature(const QString& kind, const QString& timestamp,
                          const QByteArray& key = QByteArray(builtInSecret))
{
    // For a search with the fixed stamp the signed bytes are "ItemSearch2009-01-01T12:00:00Z",
    // with no separator between the parts. The 32 byte digest becomes 44 characters of Base64.
    // Nothing else from the document enters, so changed titles or items leave the signature as it
    // is.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash((kind + timestamp).toUtf8(), key, QCryptographicHash::Sha256)
            .toBase64());
}

// Stores the values in the group that AmazonIdentity names. Callers do this before they construct
// the ItemSearch, so the values are there whenever it reads them. Keys not in the map stay
// untouched, which is why init() clears the sandbox first.
void writeSettings(const QVariantMap& values)
{
    // The QSettings object is local, so its destructor flushes the values to storage before the
    // function returns.
    QSettings settings;
    settings.beginGroup(AmazonIdentity::group());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        settings.setValue(it.key(), it.value());
}

// The texts of every element with that qualified name; fails on a document
// that is not well-formed XML.
QStringList texts(const QString& document, const QString& name)
{
    QDomDocument dom;
    QString error;
    int line = 0;
    // Namespace processing is off, so a prefix is simply part of the tag name and callers ask for
    // "ns1:Title" rather than "Title".
    if (!dom.setContent(document, false, &error, &line)) {
        qWarning("not XML: %s at line %d", qPrintable(error), line);
        // A list with one marker entry, not an empty one: tests that expect an element to be
        // absent would otherwise pass on a broken document. text() hands the marker on, so it also
        // shows up in the failure message.
        return { QStringLiteral("<not XML>") };
    }
    QStringList out;
    const QDomNodeList nodes = dom.elementsByTagName(name);
    for (int i = 0; i < nodes.count(); ++i)
        out << nodes.at(i).toElement().text();
    return out;
}

// The text of the one element with that name. Any other count gives a marker such as "<0
// elements>" or "<2 elements>", so a missing or repeated element fails a comparison. An empty
// result therefore means that the element exists once and has no text.
QString text(const QString& document, const QString& name)
{
    const QStringList found = texts(document, name);
    return found.size() == 1 ? found.first() : QStringLiteral("<%1 elements>").arg(found.size());
}

QString readGolden(const QString& name)
{
    // An unreadable file and an empty one both give an empty string, which documents() rejects
    // before it compares anything.
    QFile file(SorvTest::sourcePath("/plugins/shopsearch/tests/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

}

// Qt Test runs the private slots in order and pairs each X_data() with X() by name, calling X()
// once per row. init() and cleanup() surround each row, not just each function, so rows cannot
// pass settings or a locale on to one another.
class TestItemSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hmacSha256_data();
    void hmacSha256();
    void documents_data();
    void documents();
    void credentials_data();
    void credentials();
    void currentTimeStamp();
    void withoutProvider();

    void addItemLimit();
    void isEmpty_data();
    void isEmpty();
    void keywords();
    void escaping_data();
    void escaping();
    void itemsLeaveWithTheirDocument();

    void netRequest_data();
    void netRequest();
    void locale_data();
    void locale();

private:
    // Created in initTestCase() before any test touches QSettings, and kept until the test object
    // is destroyed.
    std::unique_ptr<SorvTest::SettingsSandbox> sandbox;
    // Default-constructed together with the test object, so it holds the locale in force before
    // init() first changes the default. cleanup() puts it back.
    QLocale systemLocale;
};

void TestItemSearch::initTestCase()
{
    sandbox = std::make_unique<SorvTest::SettingsSandbox>(QStringLiteral("tst_itemsearch"));
    // The child process is meant to lack the provider, so the check would stop it here before
    // withoutProvider() could run. In the normal process a failure at this point skips all the
    // tests, instead of letting each signature comparison fail by itself.
    if (qEnvironmentVariableIsEmpty(childMarker))
        QVERIFY2(ItemSearch::checkQCA(), "the qca-ossl provider is needed for these tests");
}

void TestItemSearch::init()
{
    sandbox->clear();
    // Gives each row the same starting locale whatever the machine uses. Tests that depend on a
    // particular one set it afterwards, through the settings or a new default.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

void TestItemSearch::cleanup()
{
    // Resetting here rather than at the end of a test matters because a failed QVERIFY or QCOMPARE
    // returns at once, while cleanup() still runs. The 60000 ms are the value netRequest() expects
    // before it sets its own.
    QLocale::setDefault(systemLocale);
    ItemSearch::setTransferTimeoutForTesting(60000);
}

void TestItemSearch::hmacSha256_data()
{
    // Known answers for HMAC-SHA-256, the cases of RFC 4231, with the expected code in lower-case
    // hex as toHex() writes it.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("mac");

    // SHA-256 works on blocks of 64 bytes, so a key of 131 bytes has to be hashed before use. The
    // last two rows cover that path.
    const QByteArray largeKey(131, '\xaa');
    QTest::newRow("1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                       << QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("2 short key") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
                                 << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QTest::newRow("3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                       << QByteArray("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    QTest::newRow("4") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819")
                       << QByteArray(50, '\xcd')
                       << QByteArray("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
    QTest::newRow("5 truncated") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                                 << QByteArray("a3b6167473100ee06e0c796c2955552b");
    QTest::newRow("6 key larger than a block")
        << largeKey << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    QTest::newRow("7 key and data larger than a block")
        << largeKey
        << QByteArray("This is a test using a larger than block-size key and a larger than block-size data. "
                      "The key needs to be hashed before being used by the HMAC algorithm.")
        << QByteArray("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
}

void TestItemSearch::hmacSha256()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, mac);

    // The builders need nothing of the caller, but a secure array made here does.
    QCA::Initializer qca;
    const QByteArray result = ItemSearch::hmacSha256(QCA::SecureArray(key), data);
    QCOMPARE(result.size(), 32);
    // Only as many digits are compared as the row supplies. The truncated row has 32 hex digits,
    // so its first 16 bytes count, while the others have 64 and are compared in full. The size
    // check above keeps a shortened result from passing.
    QCOMPARE(result.toHex().left(mac.size()), mac);
}

void TestItemSearch::documents_data()
{
    // The lambdas are wrapped in Setup(...) because a data column accepts only its declared type
    // and each lambda has a type of its own. Plain string literals are fine for the QString
    // columns, since Qt Test stores them as QString.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("golden");

    const QString search = QStringLiteral("ItemSearch");
    QTest::newRow("books") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Books"));
        s.setKeyword(QStringLiteral("Roman"));
        s.setTitle(QStringLiteral("Der Process"));
        s.setCreator(QStringLiteral("Franz Kafka"));
        s.setManufacturer(QStringLiteral("Fischer"));
        s.setEan(QStringLiteral("9783596294411"));
    }) << 1 << search << "search-books.xml";
    QTest::newRow("video") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Video"));
        s.setCreator(QStringLiteral("Bruce Willis"));
        s.setManufacturer(QStringLiteral("Studio X"));
    }) << 3 << search << "search-video.xml";
    QTest::newRow("music tracks") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Music Tracks"));
        s.setCreator(QStringLiteral("Metallica"));
        s.setManufacturer(QStringLiteral("Vertigo"));
    }) << 2 << search << "search-music.xml";
    // Takes the same setters as the searches for books or music, but with an index that has no
    // field for creator or manufacturer. The golden file fixes what remains of them.
    QTest::newRow("index without person fields") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Software"));
        s.setTitle(QStringLiteral("Office"));
        s.setCreator(QStringLiteral("Someone"));
        s.setManufacturer(QStringLiteral("Some Company"));
    }) << 1 << search << "search-software.xml";
    QTest::newRow("blended") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Blended"));
        s.setKeyword(QStringLiteral("live"));
        s.setTitle(QStringLiteral("Alive"));
        s.setCreator(QStringLiteral("Anna"));
        s.setManufacturer(QStringLiteral("Label"));
        s.setEan(QStringLiteral("4006381333931"));
    }) << 1 << search << "search-blended.xml";
    // The null keyword between the two real ones and the creator without an index are inputs the
    // builder has to cope with. The page of 12 checks a number with two digits.
    QTest::newRow("keywords without index") << Setup([](ItemSearch& s) {
        s.setKeyword(QStringLiteral("jazz"));
        s.setKeyword(QString());
        s.setKeyword(QStringLiteral("1959"));
        s.setCreator(QStringLiteral("ignored without an index"));
    }) << 12 << search << "search-keywords.xml";
    QTest::newRow("offers") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Books"));
        s.setOfferMode(true);
        s.setEan(QStringLiteral("9783596294411"));
        s.setTitle(QStringLiteral("Der Process"));
    }) << 1 << search << "offers.xml";
    QTest::newRow("cart create") << Setup([](ItemSearch& s) {
        s.setCartCreateMode(true);
    }) << 1 << "CartCreate" << "cart-create.xml";
    QTest::newRow("cart create with an item") << Setup([](ItemSearch& s) {
        s.setCartCreateMode(true);
        // A failing QVERIFY inside the lambda leaves only the lambda. The test is still marked as
        // failed, but documents() goes on to build and compare the request.
        QVERIFY(s.addItem(QStringLiteral("b2ZmZXIy"), 1));
    }) << 1 << "CartCreate" << "cart-create-items.xml";
    QTest::newRow("cart add") << Setup([](ItemSearch& s) {
        s.setCartAddMode(QStringLiteral("402-1234567-7654321"), QStringLiteral("Xy1+/zQ9="), true);
        QVERIFY(s.addItem(QStringLiteral("c3RvcmUx"), 1));
        QVERIFY(s.addItem(QStringLiteral("QW1hem9u"), 2));
        QVERIFY(s.addItem(QStringLiteral("b2ZmZXIy"), 3));
    }) << 7 << "CartAdd" << "cart-add.xml";
    QTest::newRow("cart get") << Setup([](ItemSearch& s) {
        s.setCartGetMode(QStringLiteral("402-1234567-7654321"), QStringLiteral("Xy1+/zQ9="), true);
        s.setTitle(QStringLiteral("conditions do not enter a cart request"));
    }) << 1 << "CartGet" << "cart-get.xml";
}

void TestItemSearch::documents()
{
    QFETCH(Setup, setup);
    QFETCH(int, page);
    QFETCH(QString, kind);
    QFETCH(QString, golden);

    // Fixes the locale for the golden files, which would otherwise depend on the en_US default
    // from init().
    writeSettings({ { QStringLiteral("locale"), QStringLiteral("DE") } });
    ItemSearch search{ QString(), QString() };
    setup(search);

    QString expected = readGolden(golden);
    QVERIFY2(!expected.isEmpty(), qPrintable(golden));
    // Golden files hold a placeholder where the signature belongs. It is filled from the row's
    // kind, so a document signed under the wrong operation name fails even if the rest of its text
    // is right.
    expected.replace(QLatin1String("@SIGNATURE@"), expectedSignature(kind, QLatin1String(stamp)));
    // Compares the whole text, so indentation, line breaks and element order count as well. A
    // deliberate change to the layout means updating the golden files.
    QCOMPARE(search.getRequest(page, QLatin1String(stamp)), expected);
}

void TestItemSearch::credentials_data()
{
    // Access key and secret are looked up independently of each other: constructor argument first,
    // then the setting, then the built-in value. An empty value counts as missing, so one row ends
    // up with the built-in key next to a secret from the settings.
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("accessKey");
    QTest::addColumn<QByteArray>("signingKey");

    const QString builtInKey = QLatin1String(builtInAccessKey);
    const QByteArray builtInSigning(builtInSecret);
    QTest::newRow("built-in") << QString() << QString() << QVariantMap() << builtInKey << builtInSigning;
    QTest::newRow("settings")
        << QString() << QString()
        << QVariantMap{ { "token", "AKIDFROMSETTINGS" }, { "secret", "settingsSecret" } }
        << "AKIDFROMSETTINGS" << QByteArray("settingsSecret");
    QTest::newRow("empty token setting counts as missing")
        << QString() << QString() << QVariantMap{ { "token", "" }, { "secret", "own" } } << builtInKey
        << QByteArray("own");
    QTest::newRow("arguments before settings")
        << "AKIDARGUMENT" << "argumentSecret"
        << QVariantMap{ { "token", "AKIDFROMSETTINGS" }, { "secret", "settingsSecret" } }
        << "AKIDARGUMENT" << QByteArray("argumentSecret");
    // The key is the secret's characters taken as single bytes, not its UTF-8.
    QTest::newRow("secret beyond ASCII")
        << QString() << QString() << QVariantMap{ { "secret", QStringLiteral("geheim\u00dc\u00df") } }
        << builtInKey << QByteArray("geheim\xdc\xdf");
}

void TestItemSearch::credentials()
{
    QFETCH(QString, token);
    QFETCH(QString, secret);
    QFETCH(QVariantMap, settings);
    QFETCH(QString, accessKey);
    QFETCH(QByteArray, signingKey);

    writeSettings(settings);
    ItemSearch search(token, secret);
    // A cart get needs no items or search conditions, which keeps the document small. Its
    // operation name, "CartGet", is the kind that goes into the expected signature.
    search.setCartGetMode(QStringLiteral("cart"), QStringLiteral("token"), true);
    const QString document = search.getRequest(1, QLatin1String(stamp));

    // The access key appears under both prefixes, and the two must agree. The secret itself is
    // visible only through the signature, so the comparison below is what shows which secret was
    // used.
    QCOMPARE(text(document, QStringLiteral("ns2:AWSAccessKeyId")), accessKey);
    QCOMPARE(text(document, QStringLiteral("ns1:AWSAccessKeyId")), accessKey);
    QCOMPARE(text(document, QStringLiteral("ns2:Signature")),
             expectedSignature(QStringLiteral("CartGet"), QLatin1String(stamp), signingKey));
}

void TestItemSearch::currentTimeStamp()
{
    ItemSearch search{ QString(), QString() };
    search.setKeyword(QStringLiteral("x"));
    // The stamp has whole seconds only. A document built at 12:00:00.900 says 12:00:00Z, which
    // lies 900 ms before the clock reading, so the lower bound gets one second of slack. Cutting
    // off the fraction never moves a time forward, so the upper bound needs none.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1000);
    // An empty time stamp makes the builder use the current time in UTC.
    const QString document = search.getRequest(1, QString());
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const QString timestamp = text(document, QStringLiteral("ns2:Timestamp"));
    // Checks the exact shape before parsing, because Qt::ISODate also accepts other forms, such as
    // an offset in place of the Z.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                 .match(timestamp)
                 .hasMatch(),
             qPrintable(timestamp));
    QDateTime stamped = QDateTime::fromString(timestamp, Qt::ISODate);
    QCOMPARE(stamped.timeSpec(), Qt::UTC);
    QVERIFY2(stamped >= before && stamped <= after, qPrintable(timestamp));
    // Signs the stamp read back from the document, which shows that the builder wrote and signed
    // the same value instead of reading the clock twice.
    QCOMPARE(text(document, QStringLiteral("ns2:Signature")),
             expectedSignature(QStringLiteral("ItemSearch"), timestamp));
}

// QCA finds its providers once per process, so the case without one runs in
// a child process of this test that QCA may not load plug-ins in.
void TestItemSearch::withoutProvider()
{
    // Both processes run this function. The child does the real checks and returns before the code
    // below, which would otherwise start yet another child.
    if (!qEnvironmentVariableIsEmpty(childMarker)) {
        QVERIFY(!ItemSearch::checkQCA());
        QCA::Initializer qca;
        QVERIFY(ItemSearch::hmacSha256(QCA::SecureArray(QByteArray("key")), "message").isEmpty());
        // Covers one plain search and one cart request. Without a provider the document is still
        // built in full, only with an empty signature.
        for (const bool cart : { false, true }) {
            ItemSearch search{ QString(), QString() };
            search.setTitle(QStringLiteral("still built"));
            search.setCartCreateMode(cart);
            const QString document = search.getRequest(1, QLatin1String(stamp));
            // Looks at the raw text because the XML helpers cannot tell an empty pair of tags from
            // a self-closing one, nor see the indentation and line breaks.
            QVERIFY(document.contains(QLatin1String("\n    <ns2:Signature></ns2:Signature>\n")));
            QCOMPARE(text(document, QStringLiteral("ns2:Timestamp")), QLatin1String(stamp));
        }
        return;
    }

    QByteArray output;
    // The function name and the PASS line, with its spacing, are plain strings, so the compiler
    // will not notice if the class or the method is renamed. The child's output serves as the
    // failure message.
    QVERIFY2(ShopTest::passesWithoutProvider(childMarker, QStringLiteral("withoutProvider"),
                                             "PASS   : TestItemSearch::withoutProvider()", &output),
             output.constData());
}

void TestItemSearch::addItemLimit()
{
    ItemSearch search{ QString(), QString() };
    search.setCartCreateMode(true);
    for (int i = 0; i < 10; ++i)
        QVERIFY(search.addItem(QStringLiteral("offer%1").arg(i), 1));
    // Ten entries fill a request, even for an id that is among them.
    QVERIFY(!search.addItem(QStringLiteral("offer10"), 1));
    // The refused call asks for quantity 5, so the loop below, which expects 1 everywhere, would
    // notice if the entry had been changed despite the false result.
    QVERIFY(!search.addItem(QStringLiteral("offer3"), 5));
    // Building the document also empties the item list, so the additions further down start again
    // from zero entries.
    QString document = search.getRequest(1, QLatin1String(stamp));
    QStringList ids = texts(document, QStringLiteral("ns1:OfferListingId"));
    // Checked before the quantities as well, since a loop over an empty list would pass without
    // comparing anything.
    QCOMPARE(ids.size(), 10);
    QVERIFY(!ids.contains(QStringLiteral("offer10")));
    for (const QString& quantity : texts(document, QStringLiteral("ns1:Quantity")))
        QCOMPARE(quantity, QStringLiteral("1"));

    // Below the limit a known id takes the new quantity and stays one entry.
    QVERIFY(search.addItem(QStringLiteral("offerA"), 1));
    QVERIFY(search.addItem(QStringLiteral("offerB"), 2));
    QVERIFY(search.addItem(QStringLiteral("offerA"), 4));
    document = search.getRequest(1, QLatin1String(stamp));
    // offerA keeps its first place although it was updated last, so the quantities read 4, 2 and
    // not 2, 4.
    QCOMPARE(texts(document, QStringLiteral("ns1:OfferListingId")),
             QStringList({ QStringLiteral("offerA"), QStringLiteral("offerB") }));
    QCOMPARE(texts(document, QStringLiteral("ns1:Quantity")),
             QStringList({ QStringLiteral("4"), QStringLiteral("2") }));
}

void TestItemSearch::isEmpty_data()
{
    // Outside the cart modes one condition is enough, but an index alone is none. Create mode is
    // not empty even without items. Add and get need both the cart id and the HMAC, and while such
    // a mode is on, a title cannot make up for a missing one.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("empty");

    QTest::newRow("nothing") << Setup([](ItemSearch&) {}) << true;
    QTest::newRow("index alone") << Setup([](ItemSearch& s) { s.setIndex(QStringLiteral("Books")); }) << true;
    QTest::newRow("empty keyword") << Setup([](ItemSearch& s) { s.setKeyword(QString()); }) << true;
    QTest::newRow("keyword") << Setup([](ItemSearch& s) { s.setKeyword(QStringLiteral("k")); }) << false;
    QTest::newRow("title") << Setup([](ItemSearch& s) { s.setTitle(QStringLiteral("t")); }) << false;
    QTest::newRow("creator") << Setup([](ItemSearch& s) { s.setCreator(QStringLiteral("c")); }) << false;
    QTest::newRow("manufacturer") << Setup([](ItemSearch& s) { s.setManufacturer(QStringLiteral("m")); })
                                  << false;
    QTest::newRow("ean") << Setup([](ItemSearch& s) { s.setEan(QStringLiteral("4006381333931")); }) << false;
    QTest::newRow("create without items") << Setup([](ItemSearch& s) { s.setCartCreateMode(true); }) << false;
    QTest::newRow("add with cart and hmac")
        << Setup([](ItemSearch& s) { s.setCartAddMode(QStringLiteral("c"), QStringLiteral("h"), true); })
        << false;
    QTest::newRow("add without hmac")
        << Setup([](ItemSearch& s) { s.setCartAddMode(QStringLiteral("c"), QString(), true); }) << true;
    QTest::newRow("get without cart")
        << Setup([](ItemSearch& s) { s.setCartGetMode(QString(), QStringLiteral("h"), true); }) << true;
    QTest::newRow("get without hmac, title set") << Setup([](ItemSearch& s) {
        s.setTitle(QStringLiteral("t"));
        s.setCartGetMode(QStringLiteral("c"), QString(), true);
    }) << true;
    // Switching the mode off makes the title count again, although the cart id and HMAC given with
    // it are empty.
    QTest::newRow("add mode switched off again") << Setup([](ItemSearch& s) {
        s.setTitle(QStringLiteral("t"));
        s.setCartAddMode(QString(), QString(), true);
        s.setCartAddMode(QString(), QString(), false);
    }) << false;
}

void TestItemSearch::isEmpty()
{
    QFETCH(Setup, setup);
    QFETCH(bool, empty);

    ItemSearch search{ QString(), QString() };
    setup(search);
    QCOMPARE(search.isEmpty(), empty);
}

void TestItemSearch::keywords()
{
    ItemSearch search{ QString(), QString() };
    search.setKeyword(QStringLiteral("a"));
    search.setKeyword(QStringLiteral("b"));
    // With no index set, the EAN is appended to the keywords. It is set last here and also comes
    // out last, as "a b 4006381333931".
    search.setEan(QStringLiteral("4006381333931"));
    QCOMPARE(text(search.getRequest(1, QLatin1String(stamp)), QStringLiteral("ns1:Keywords")),
             QStringLiteral("a b 4006381333931"));
    // Later pages of the same search do not repeat the move.
    QCOMPARE(text(search.getRequest(2, QLatin1String(stamp)), QStringLiteral("ns1:Keywords")),
             QStringLiteral("a b 4006381333931"));

    // An EAN that is already among the keywords is not added a second time and keeps its earlier
    // place, ahead of "jazz".
    ItemSearch present{ QString(), QString() };
    present.setKeyword(QStringLiteral("4006381333931"));
    present.setKeyword(QStringLiteral("jazz"));
    present.setEan(QStringLiteral("4006381333931"));
    QCOMPARE(text(present.getRequest(1, QLatin1String(stamp)), QStringLiteral("ns1:Keywords")),
             QStringLiteral("4006381333931 jazz"));

    // A blended title already among the keywords is not added again.
    ItemSearch blended{ QString(), QString() };
    blended.setIndex(QStringLiteral("Blended"));
    blended.setKeyword(QStringLiteral("Alive"));
    blended.setTitle(QStringLiteral("Alive"));
    // Differs from the title only in case. The result "Alive alive" shows that the check for
    // duplicates is case-sensitive: the title is dropped as a repeat, the creator is not.
    blended.setCreator(QStringLiteral("alive"));
    const QString document = blended.getRequest(1, QLatin1String(stamp));
    QCOMPARE(text(document, QStringLiteral("ns1:Keywords")), QStringLiteral("Alive alive"));
    QVERIFY(texts(document, QStringLiteral("ns1:Title")).isEmpty());
}

void TestItemSearch::escaping_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("value");

    // Expected values are written unescaped, because parsing the document undoes the escaping. A
    // raw "&" would make it ill-formed, and escaping twice would read back as "&amp;", so either
    // mistake fails the comparison.
    const QString nasty = QStringLiteral("A & B <x>");
    // Captured by value, since the lambda is stored in the row and runs in escaping(), long after
    // this function and its local string are gone.
    QTest::newRow("title") << Setup([nasty](ItemSearch& s) {
        s.setIndex(QStringLiteral("Books"));
        s.setTitle(nasty);
    }) << "ItemSearch" << "ns1:Title" << nasty;
    QTest::newRow("quotes in keywords") << Setup([](ItemSearch& s) {
        s.setKeyword(QStringLiteral("\"Rock'n'Roll\""));
        // Written raw, this keyword would close its element and open a new one. escaping()
        // therefore also checks in each row that no ns1:Evil element exists.
        s.setKeyword(QStringLiteral("</ns1:Keywords><ns1:Evil>"));
    }) << "ItemSearch" << "ns1:Keywords" << "\"Rock'n'Roll\" </ns1:Keywords><ns1:Evil>";
    QTest::newRow("creator") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Music"));
        s.setCreator(QStringLiteral("Simon & Garfunkel"));
    }) << "ItemSearch" << "ns1:Artist" << "Simon & Garfunkel";
    QTest::newRow("blended title") << Setup([nasty](ItemSearch& s) {
        s.setIndex(QStringLiteral("Blended"));
        s.setTitle(nasty);
    }) << "ItemSearch" << "ns1:Keywords" << nasty;
    QTest::newRow("index") << Setup([](ItemSearch& s) {
        s.setIndex(QStringLiteral("Books&More"));
        s.setKeyword(QStringLiteral("k"));
    }) << "ItemSearch" << "ns1:SearchIndex" << "Books&More";
    QTest::newRow("cart hmac") << Setup([](ItemSearch& s) {
        // Only the HMAC is compared, but the cart id has markup characters too. If it were left
        // raw, the document would not parse and text() would return its marker.
        s.setCartAddMode(QStringLiteral("c<1>"), QStringLiteral("h&m'a\"c"), true);
    }) << "CartAdd" << "ns1:HMAC" << "h&m'a\"c";
    QTest::newRow("offer listing id") << Setup([](ItemSearch& s) {
        s.setCartCreateMode(true);
        s.addItem(QStringLiteral("id&<>"), 1);
    }) << "CartCreate" << "ns1:OfferListingId" << "id&<>";
}

void TestItemSearch::escaping()
{
    QFETCH(Setup, setup);
    QFETCH(QString, kind);
    QFETCH(QString, element);
    QFETCH(QString, value);

    ItemSearch search{ QString(), QString() };
    setup(search);
    const QString document = search.getRequest(1, QLatin1String(stamp));
    QCOMPARE(text(document, element), value);
    QVERIFY(texts(document, QStringLiteral("ns1:Evil")).isEmpty());
    QCOMPARE(text(document, QStringLiteral("ns2:Signature")), expectedSignature(kind, QLatin1String(stamp)));
}

void TestItemSearch::itemsLeaveWithTheirDocument()
{
    // getRequest() changes the object: items go out with the document they were written to, while
    // the cart id and HMAC stay. A caller that wants to repeat a request has to keep the text,
    // because a second call builds one without the items.
    ItemSearch search{ QString(), QString() };
    search.setCartAddMode(QStringLiteral("cart"), QStringLiteral("hmac"), true);
    QVERIFY(search.addItem(QStringLiteral("first"), 1));
    QCOMPARE(texts(search.getRequest(1, QLatin1String(stamp)), QStringLiteral("ns1:OfferListingId")),
             QStringList(QStringLiteral("first")));

    const QString second = search.getRequest(1, QLatin1String(stamp));
    // With nothing to send, the ns1:Items element is left out altogether rather than written
    // empty.
    QCOMPARE(texts(second, QStringLiteral("ns1:Items")).size(), 0);
    QCOMPARE(text(second, QStringLiteral("ns1:CartId")), QStringLiteral("cart"));

    // The next batch of the same cart carries only its own items.
    QVERIFY(search.addItem(QStringLiteral("second"), 2));
    QCOMPARE(texts(search.getRequest(1, QLatin1String(stamp)), QStringLiteral("ns1:OfferListingId")),
             QStringList(QStringLiteral("second")));
}

void TestItemSearch::netRequest_data()
{
    // The action follows the mode, not the content: a search without conditions still gets
    // ItemSearch. Offer mode shares that action, as it is a search too.
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("action");

    QTest::newRow("item search") << Setup([](ItemSearch&) {}) << QByteArray("http://soap.amazon.com/ItemSearch");
    QTest::newRow("offers") << Setup([](ItemSearch& s) { s.setOfferMode(true); })
                            << QByteArray("http://soap.amazon.com/ItemSearch");
    QTest::newRow("cart create") << Setup([](ItemSearch& s) { s.setCartCreateMode(true); })
                                 << QByteArray("http://soap.amazon.com/CartCreate");
    QTest::newRow("cart add") << Setup([](ItemSearch& s) {
        s.setCartAddMode(QStringLiteral("c"), QStringLiteral("h"), true);
    }) << QByteArray("http://soap.amazon.com/CartAdd");
    QTest::newRow("cart get") << Setup([](ItemSearch& s) {
        s.setCartGetMode(QStringLiteral("c"), QStringLiteral("h"), true);
    }) << QByteArray("http://soap.amazon.com/CartGet");
}

void TestItemSearch::netRequest()
{
    QFETCH(Setup, setup);
    QFETCH(QByteArray, action);

    // The host table is shared by the process, so the usual entry is saved before a loopback
    // address with a port replaces it. The request is only built here and never sent.
    const QString usualHost = AmazonIdentity::locales().value(QStringLiteral("FR"));
    AmazonIdentity::setLocaleHost(QStringLiteral("FR"), QStringLiteral("127.0.0.1:4711"));
    writeSettings({ { QStringLiteral("locale"), QStringLiteral("FR") } });
    ItemSearch search{ QString(), QString() };
    setup(search);
    const QNetworkRequest request = search.netRequest();
    // Restored before the first comparison, because a failing QCOMPARE returns immediately and
    // would leave the changed host to later tests. The request already holds its URL, so the
    // checks below are not affected.
    AmazonIdentity::setLocaleHost(QStringLiteral("FR"), usualHost);

    QCOMPARE(request.url(), QUrl(QStringLiteral("https://127.0.0.1:4711/onca/soap?Service=AWSECommerceService")));
    QCOMPARE(request.url().path(), QStringLiteral("/onca/soap"));
    QCOMPARE(request.url().query(), QStringLiteral("Service=AWSECommerceService"));
    QCOMPARE(request.rawHeader("SOAPAction"), action);
    QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toString(),
             QStringLiteral("text/xml; charset=UTF-8"));
    QCOMPARE(request.rawHeader("Connection"), QByteArray("Keep-Alive"));
    QCOMPARE(request.transferTimeout(), 60000);

    ItemSearch::setTransferTimeoutForTesting(250);
    // The same object picks up the new timeout, so the value is read on each netRequest() call and
    // not stored at construction. cleanup() sets it back.
    QCOMPARE(search.netRequest().transferTimeout(), 250);
}

void TestItemSearch::locale_data()
{
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("tagged");

    // Taken from AmazonIdentity so that a changed host name needs no edit here. The fr_CA row
    // shows that the language decides and not the country: it leads to FR.
    const QMap<QString, QString> hosts = AmazonIdentity::locales();
    // "EN" is no locale of the service: no host, no partner tag.
    QTest::newRow("en_US, no setting") << "en_US" << QVariant() << QString() << false;
    QTest::newRow("de_DE, no setting") << "de_DE" << QVariant() << hosts.value("DE") << true;
    QTest::newRow("fr_CA, no setting") << "fr_CA" << QVariant() << hosts.value("FR") << true;
    QTest::newRow("setting wins") << "en_US" << QVariant("UK") << hosts.value("UK") << true;
    QTest::newRow("JP has no tag") << "de_DE" << QVariant("JP") << hosts.value("JP") << false;
    QTest::newRow("unknown setting") << "de_DE" << QVariant("XX") << QString() << false;
}

void TestItemSearch::locale()
{
    // Hides the member of the same name within this function. cleanup() still restores the member.
    QFETCH(QString, systemLocale);
    QFETCH(QVariant, setting);
    QFETCH(QString, host);
    QFETCH(bool, tagged);

    // Guards the table itself. QMap::value() gives an empty string for an unknown key, so a locale
    // missing from the map would otherwise compare empty with empty and pass.
    QVERIFY(!host.isEmpty() || !tagged);
    QLocale::setDefault(QLocale(systemLocale));
    // An invalid QVariant stands for "no setting". Nothing is written then, which leaves the
    // default QLocale to decide.
    if (setting.isValid())
        writeSettings({ { QStringLiteral("locale"), setting } });
    ItemSearch search{ QString(), QString() };
    search.setCartCreateMode(true);

    const QUrl url = search.netRequest().url();
    // The authority includes a port if the host has one. For an unknown locale it is empty, yet
    // the scheme below must still be https.
    QCOMPARE(url.authority(), host);
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    // text() returns "<0 elements>" for a missing element, which is not empty. Rows without a tag
    // therefore require the AssociateTag element to be present with no text.
    QCOMPARE(text(search.getRequest(1, QLatin1String(stamp)), QStringLiteral("ns1:AssociateTag")).isEmpty(),
             !tagged);
}

// Supplies a main() around a QCoreApplication, so the tests run without a display. The moc include
// that follows has to stay, because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestItemSearch)

#include "tst_itemsearch.moc"
