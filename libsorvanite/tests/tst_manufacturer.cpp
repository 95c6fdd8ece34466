/*
 * Exercises the manufacturer record as it passes between XML text, item objects and the database,
 * together with the request and response documents built around it. Data functions list inputs
 * with the expected text, and the matching tests flatten an object into one string, written() for
 * its XML and fields() for its values, so a comparison also shows a field that changed by
 * accident. Loading goes through Parsers, which supplies the factories for child elements.
 * initTestCase() has to set the server base before the schema test runs, because the namespace
 * expected there is built on the same address.
 */
#include "testdatabase.h"

#include "min/manufacturer.h"
#include "min/manufacturermodel.h"
#include "min/manufacturerprefix.h"

#include <catalogue.h>

#include <QDomDocument>
#include <QTest>

#include <memory>

namespace {

// Must stay equal to the server base set in initTestCase() plus "/manuserver";
// requestsAgainstOwnSchema() compares it with what the model writes.
const QString ns = QStringLiteral("http://127.0.0.1:1/manu/manuserver");

// The parsers a manufacturer model registers, for reading single elements.
struct Parsers
{
    // The keys are lower-case tag names, and each entry carries the static create function that
    // makes the item for that tag. A manufacturer needs the "prefix" entry to build its children.
    Parsers()
    {
        map.insert(QStringLiteral("manufacturer"), new VXmlParserItem(QStringLiteral("manufacturer"), &Manufacturer::create));
        map.insert(QStringLiteral("prefix"), new VXmlParserItem(QStringLiteral("prefix"), &ManufacturerPrefix::create));
    }
    // The map owns its parser items. Keep the object alive until load() has returned, and don't
    // copy it, since a copy would hold the same pointers and delete them again.
    ~Parsers() { qDeleteAll(map); }
    QMap<QString, VXmlParserItem*> map;
};

// The caller passes the document in so that it outlives the returned element, which is a node of
// that document. Reusing one document replaces its earlier content, so finish with one element
// before parsing the next. The result of setContent() is not checked here, so the text has to be
// well formed.
QDomElement parse(const QString& xml, QDomDocument& document)
{
    document.setContent(xml);
    return document.documentElement();
}

// The item's element as text, without indentation.
QString written(VXmlItem& item)
{
    QDomDocument document;
    // The tag is a placeholder. The expected texts start with <manufacturer>, <prefix> or
    // <response>, so they also check that save() gives the element its proper name.
    QDomElement element = document.createElement(QStringLiteral("x"));
    document.appendChild(element);
    // A refused save comes back as text, so the comparison in the calling test fails and shows the
    // reason.
    if (!item.save(element))
        return QStringLiteral("<save failed>");
    // An indent of -1 keeps line breaks and blanks out of the output, which lets the expected XML
    // be written as one string.
    return document.toString(-1).trimmed();
}

// name|street|number|zip|city|box|country|website|email|phone|fax|id|score|prefixes
QString fields(const Manufacturer& m)
{
    // Prefixes are listed in child order as type:prefix, such as "ISSN:0317,EAN:400". A child of
    // another type shows up as "?" instead of being skipped, and a record without prefixes ends in
    // a bare bar.
    QStringList prefixes;
    for (int i = 0; i < m.rowCount(); ++i) {
        auto* p = dynamic_cast<ManufacturerPrefix*>(m.child(i));
        prefixes << (p ? p->type() + QLatin1Char(':') + p->prefix() : QStringLiteral("?"));
    }
    return QStringList{ m.name(), m.street(), m.number(), m.zip(), m.city(),
                        QString::number(m.postOfficeBox()), m.country(), m.website().toString(), m.email(),
                        m.phone(), m.fax(), QString::number(m.id()), QString::number(m.score()),
                        prefixes.join(QLatin1Char(',')) }
        .join(QLatin1Char('|'));
}

Manufacturer* fullManufacturer()
{
    auto* m = new Manufacturer;
    m->setName(QStringLiteral("Sound & Vision"));
    m->setId(7);
    m->setScore(90);
    m->setStreet(QStringLiteral("Main Street"));
    m->setNumber(QStringLiteral("12a"));
    m->setZIP(QStringLiteral("1234"));
    m->setCity(QStringLiteral("Springfield"));
    m->setPostOfficeBox(55);
    m->setCountry(QStringLiteral("Utopia"));
    m->setWebsite(QStringLiteral("www.example.org"));
    m->setEmail(QStringLiteral("info@example.org"));
    m->setPhone(QStringLiteral("+1 555"));
    m->setFax(QStringLiteral("+1 556"));
    auto* p = new ManufacturerPrefix;
    p->setType(QStringLiteral("EAN"));
    p->setPrefix(QStringLiteral("4006381"));
    // Passing rowCount() as the position appends the prefix. It is handed over to the manufacturer
    // and not deleted here.
    m->addChild(m->rowCount(), p);
    return m;
}

}

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row.
class TestManufacturer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void prepareWebsite_data();
    void prepareWebsite();
    void save_data();
    void save();
    void load_data();
    void load();
    void roundTripAndCopy();
    void prefixItem();
    void protocolItems_data();
    void protocolItems();
    void responseFlag_data();
    void responseFlag();
    void rootItemCopyDropsPrefix();
    void requestsAgainstOwnSchema_data();
    void requestsAgainstOwnSchema();
    void responseOfModel_data();
    void responseOfModel();
    void loadFromDatabase();
};

// The base is static and so applies to every model created later in the run. The expected schema
// address is this base plus "/manuserver.xsd".
void TestManufacturer::initTestCase()
{
    ManufacturerModel::setServerBase(QStringLiteral("http://127.0.0.1:1/manu"));
}

// Nothing to undo between tests, because they build their items as locals and leave the server
// base as it was set.
void TestManufacturer::cleanup()
{
}

void TestManufacturer::prepareWebsite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << "http://";
    QTest::newRow("bare host") << "www.example.org" << "http://www.example.org";
    QTest::newRow("http") << "http://example.org" << "http://example.org";
    QTest::newRow("https") << "https://example.org/a" << "https://example.org/a";
    QTest::newRow("upper-case scheme") << "HTTP://example.org" << "http://HTTP://example.org";
    QTest::newRow("scheme not at start") << " http://example.org" << "http:// http://example.org";
}

void TestManufacturer::prepareWebsite()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Manufacturer::prepareWebsite(text), expected);
}

void TestManufacturer::save_data()
{
    // The number selects how save() prepares the record: 0 leaves it new, 1 takes
    // fullManufacturer(), and 2 to 5 name it "A" and set one further field.
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("expected");
    // The name element is written even when empty, while the unset id, relevance, post office box
    // and texts are left out.
    QTest::newRow("new record: name only") << 0 << "<manufacturer><name></name></manufacturer>";
    // The score is written under the tag relevance, and street and number are nested in one street
    // element. The order of the elements is part of the comparison.
    QTest::newRow("every field")
        << 1
        << "<manufacturer><name>Sound &amp; Vision</name><id>7</id><relevance>90</relevance>"
           "<street><name>Main Street</name><number>12a</number></street><zip>1234</zip><city>Springfield</city>"
           "<postofficebox>55</postofficebox><country>Utopia</country><website>http://www.example.org</website>"
           "<email>info@example.org</email><phone>+1 555</phone><fax>+1 556</fax>"
           "<prefix type=\"EAN\">4006381</prefix></manufacturer>";
    QTest::newRow("street without number") << 2 << "<manufacturer><name>A</name><street><name>Elm</name></street></manufacturer>";
    // The number has its place inside the street element, so without a street name it is not
    // written at all.
    QTest::newRow("number without street") << 3 << "<manufacturer><name>A</name></manufacturer>";
    // The exchange's schema takes a zip as an unsigned number: leading zeros
    // are fine, letters keep the zip out of the document.
    QTest::newRow("zip with a leading zero") << 4 << "<manufacturer><name>A</name><zip>01234</zip></manufacturer>";
    QTest::newRow("zip with letters") << 5 << "<manufacturer><name>A</name></manufacturer>";
}

void TestManufacturer::save()
{
    QFETCH(int, variant);
    QFETCH(QString, expected);
    // Variant 1 brings its own name, "Sound & Vision", whose ampersand has to come out escaped.
    std::unique_ptr<Manufacturer> m(variant == 1 ? fullManufacturer() : new Manufacturer);
    if (variant >= 2)
        m->setName(QStringLiteral("A"));
    if (variant == 2)
        m->setStreet(QStringLiteral("Elm"));
    if (variant == 3)
        m->setNumber(QStringLiteral("5"));
    if (variant == 4)
        m->setZIP(QStringLiteral("01234"));
    if (variant == 5)
        m->setZIP(QStringLiteral("SW1A 1AA"));
    QCOMPARE(written(*m), expected);

    // A null element has nothing to write into, so save() has to report failure for it whatever
    // the record holds.
    QDomElement null;
    QVERIFY(!m->save(null));
}

void TestManufacturer::load_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("ok");
    // The expected text follows the order of fields(), where id and score come after fax although
    // the XML has them near the top. It is compared for failed loads too.
    QTest::addColumn<QString>("expected");

    // Covers three conversions at once: relevance 40 becomes the score, "example.org" gains its
    // scheme, and the two prefixes keep their order in the document.
    QTest::newRow("all fields")
        << "<manufacturer><name>N</name><id>3</id><relevance>40</relevance><street><name>S</name><number>9</number>"
           "</street><zip>99</zip><city>C</city><postofficebox>8</postofficebox><country>L</country>"
           "<website>example.org</website><email>e</email><phone>p</phone><fax>f</fax>"
           "<prefix type=\"ISSN\">0317</prefix><prefix type=\"EAN\">400</prefix></manufacturer>"
        << true << "N|S|9|99|C|8|L|http://example.org|e|p|f|3|40|ISSN:0317,EAN:400";
    // Tag names are compared without regard to case, and Nr is taken as another name for the
    // number of a street.
    QTest::newRow("tags in any case")
        << "<Manufacturer><Name>N</Name><ZIP>5</ZIP><STREET><NAME>S</NAME><Nr>1</Nr></STREET></Manufacturer>"
        << true << "N|S|1|5||0||||||0|0|";
    QTest::newRow("street without number is accepted")
        << "<manufacturer><name>N</name><street><name>Elm</name></street><city>C</city></manufacturer>"
        << true << "N|Elm|||C|0||||||0|0|";
    // A postal code is text; the relevance is a number.
    QTest::newRow("zip as text, non-numeric relevance read as 0")
        << "<manufacturer><name>N</name><zip>01234</zip><relevance>-4</relevance></manufacturer>"
        << true << "N|||01234||0||||||0|0|";
    QTest::newRow("later element overwrites")
        << "<manufacturer><name>A</name><name>B</name></manufacturer>" << true << "B|||||0||||||0|0|";
    // A street needs its name. The load fails, the number 1 is not kept, but the manufacturer's
    // name read before it stays.
    QTest::newRow("street without name")
        << "<manufacturer><name>N</name><street><number>1</number></street></manufacturer>" << false << "N|||||0||||||0|0|";
    // Reading stops at the first unknown element: the name before it is kept, and the city after
    // it is not reached, so its field stays empty.
    QTest::newRow("unknown element keeps what was read")
        << "<manufacturer><name>N</name><note>x</note><city>C</city></manufacturer>" << false << "N|||||0||||||0|0|";
    // The root tag is checked before anything is read, so the record remains as new.
    QTest::newRow("other root tag") << "<company><name>N</name></company>" << false << "|||||0||||||0|0|";
}

void TestManufacturer::load()
{
    QFETCH(QString, xml);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    Parsers parsers;
    QDomDocument document;
    Manufacturer m;
    QCOMPARE(m.load(parse(xml, document), parsers.map), ok);
    // Compared on failure as well, which fixes what a caller finds in a record after a partly read
    // document.
    QCOMPARE(fields(m), expected);
}

void TestManufacturer::roundTripAndCopy()
{
    std::unique_ptr<Manufacturer> original(fullManufacturer());
    // Removing the number leaves a street with a name alone, the case that both save() and load()
    // have to accept.
    original->setNumber(QString());

    // What we write we can read back, also a street without number.
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("manufacturer"));
    document.appendChild(element);
    QVERIFY(original->save(element));
    Parsers parsers;
    Manufacturer readBack;
    QVERIFY(readBack.load(document.documentElement(), parsers.map));
    // load() puts a scheme in front of the website, so equal texts mean that the original already
    // reports its website with the scheme.
    QCOMPARE(fields(readBack), fields(*original));

    // copy() returns a new object that the caller has to delete. The unique_ptr does that, and the
    // cast pointer below merely borrows it.
    std::unique_ptr<VXmlItem> copied(original->copy());
    auto* copy = dynamic_cast<Manufacturer*>(copied.get());
    QVERIFY(copy);
    // A copy starts with id 0. The next line gives it the original's id so that the remaining
    // fields can be compared in one go.
    QCOMPARE(copy->id(), 0u);
    copy->setId(original->id());
    QCOMPARE(fields(*copy), fields(*original));
    // The prefixes are copies, not shared.
    QVERIFY(copy->child(0) != original->child(0));

    QCOMPARE(original->data(0, Qt::DisplayRole).toString(), QStringLiteral("Sound & Vision"));
    // Column 1 of a manufacturer has a fixed filler text. The real second column belongs to the
    // prefixes.
    QCOMPARE(original->data(1, Qt::DisplayRole).toString(), QStringLiteral("Not implemented"));
    QVERIFY(!original->data(0, Qt::ToolTipRole).isValid());
}

// One document serves several parses below. The values of upper are checked again after the
// document has been refilled, so they must not depend on its nodes.
void TestManufacturer::prefixItem()
{
    ManufacturerPrefix empty;
    empty.setPrefix(QStringLiteral("123"));
    // The type attribute is written even when no type was set.
    QCOMPARE(written(empty), QStringLiteral("<prefix type=\"\">123</prefix>"));

    Parsers parsers;
    QDomDocument document;
    ManufacturerPrefix upper;
    // The tag is matched without regard to case, as with the manufacturer's own tags.
    QVERIFY(upper.load(parse(QStringLiteral("<PREFIX type=\"ISSN\">0317</PREFIX>"), document), parsers.map));
    QCOMPARE(upper.type(), QStringLiteral("ISSN"));
    QCOMPARE(upper.prefix(), QStringLiteral("0317"));

    ManufacturerPrefix bare;
    // A missing type is no error; it simply leaves the type empty.
    QVERIFY(bare.load(parse(QStringLiteral("<prefix>42</prefix>"), document), parsers.map));
    QCOMPARE(bare.type(), QString());
    QCOMPARE(bare.prefix(), QStringLiteral("42"));

    ManufacturerPrefix wrongAttribute;
    // Unlike tags, attribute names are matched exactly. TYPE is passed over, and the load still
    // succeeds, with an empty type.
    QVERIFY(wrongAttribute.load(parse(QStringLiteral("<prefix TYPE=\"EAN\">42</prefix>"), document), parsers.map));
    QCOMPARE(wrongAttribute.type(), QString());

    ManufacturerPrefix other;
    QVERIFY(!other.load(parse(QStringLiteral("<min type=\"EAN\">42</min>"), document), parsers.map));

    // Column 0 shows the prefix and column 1 its type, matching the header texts checked in
    // responseOfModel(). Other columns and the edit role give no value.
    QCOMPARE(upper.data(0, Qt::DisplayRole).toString(), QStringLiteral("0317"));
    QCOMPARE(upper.data(1, Qt::DisplayRole).toString(), QStringLiteral("ISSN"));
    QVERIFY(!upper.data(2, Qt::DisplayRole).isValid());
    QVERIFY(!upper.data(0, Qt::EditRole).isValid());

    std::unique_ptr<VXmlItem> copied(upper.copy());
    auto* copy = dynamic_cast<ManufacturerPrefix*>(copied.get());
    QVERIFY(copy);
    QCOMPARE(copy->type(), QStringLiteral("ISSN"));
    QCOMPARE(copy->prefix(), QStringLiteral("0317"));
}

void TestManufacturer::protocolItems_data()
{
    // The tag is given to the root item when it is built, and the item then accepts just that
    // element. The result is printed as a number, so true reads as 1.
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected"); // name|prefix|result|message|children

    QTest::newRow("by name") << "getmanufacturersbyname" << "<getmanufacturersbyname><name>EMI</name></getmanufacturersbyname>"
                             << true << "EMI||0||0";
    // Field tags of a request have to match exactly, whereas the response row below accepts
    // MESSAGE and Result.
    QTest::newRow("by name, Name is no field") << "getmanufacturersbyname"
                                               << "<getmanufacturersbyname><Name>EMI</Name></getmanufacturersbyname>"
                                               << false << "||0||0";
    QTest::newRow("by prefix") << "getmanufacturersbyprefix"
                               << "<getmanufacturersbyprefix><prefix>4006381</prefix></getmanufacturersbyprefix>"
                               << true << "|4006381|0||0";
    // Message and result may stand between the manufacturers. They are stored as fields and don't
    // count as children, so the row ends in 2.
    QTest::newRow("response, fields among manufacturers")
        << "response"
        << "<response><manufacturer><name>A</name></manufacturer><MESSAGE>two</MESSAGE>"
           "<manufacturer><name>B</name></manufacturer><Result>true</Result></response>"
        << true << "||1|two|2";
    QTest::newRow("response without result") << "response" << "<response><message>m</message></response>" << true
                                             << "||0|m|0";
    // As with a manufacturer, what was read before the unknown element is kept: the load fails,
    // yet the result is already 1.
    QTest::newRow("response with unknown element") << "response"
                                                   << "<response><result>true</result><note>x</note></response>"
                                                   << false << "||1||0";
    // The item looks at the element it is given and doesn't search below it, so a response inside
    // manuserver has to be handed over by the model.
    QTest::newRow("tag must match") << "response" << "<manuserver><response/></manuserver>" << false << "||0||0";
}

void TestManufacturer::protocolItems()
{
    QFETCH(QString, tag);
    QFETCH(QString, xml);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    Parsers parsers;
    QDomDocument document;
    ManufacturerModelRootItem item(tag);
    QCOMPARE(item.load(parse(xml, document), parsers.map), ok);
    QCOMPARE(QStringList({ item.name(), item.prefix(), QString::number(item.result()), item.message(),
                           QString::number(item.rowCount()) })
                 .join(QLatin1Char('|')),
             expected);
}

void TestManufacturer::responseFlag_data()
{
    // The word "true" in any mix of case counts as success. The text is not trimmed, and "1" or
    // "yes" count as false.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("True") << "True" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("leading blank") << " true" << false;
    QTest::newRow("false") << "false" << false;
}

void TestManufacturer::responseFlag()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    ManufacturerModelRootItem item(QStringLiteral("response"));
    item.setResult(text);
    QCOMPARE(item.result(), result);
    // Whatever text was set, the flag is written back as plain "true" or "false". The message
    // element is written although it is empty.
    QCOMPARE(written(item), QStringLiteral("<response><result>%1</result><message></message></response>")
                                .arg(result ? QStringLiteral("true") : QStringLiteral("false")));
}

void TestManufacturer::rootItemCopyDropsPrefix()
{
    ManufacturerModelRootItem item(QStringLiteral("getmanufacturersbyprefix"));
    // Every field gets a value that differs from its default, so a field that copy() leaves behind
    // can be told from one it takes over.
    item.setName(QStringLiteral("n"));
    item.setPrefix(QStringLiteral("400"));
    item.setMessage(QStringLiteral("m"));
    item.setResult(QStringLiteral("true"));
    std::unique_ptr<VXmlItem> copied(item.copy());
    auto* copy = dynamic_cast<ManufacturerModelRootItem*>(copied.get());
    QVERIFY(copy);
    QCOMPARE(copy->tagName(), item.tagName());
    QCOMPARE(copy->name(), QStringLiteral("n"));
    QCOMPARE(copy->message(), QStringLiteral("m"));
    QVERIFY(copy->result());
    // The prefix is the one field that stays behind; tag, name, message and result are carried
    // over.
    QCOMPARE(copy->prefix(), QString());
    QCOMPARE(item.data(0, Qt::DisplayRole).toString(), QStringLiteral("getmanufacturersbyprefix"));
    QVERIFY(!item.data(1, Qt::DisplayRole).isValid());
}

void TestManufacturer::requestsAgainstOwnSchema_data()
{
    QTest::addColumn<QString>("request");
    // The meaning depends on the request: 1 empties the name or, in a submission, the street
    // number, and 2 adds a second request beside the first.
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("valid");
    QTest::newRow("by name") << "getmanufacturersbyname" << 0 << true;
    QTest::newRow("by name, empty name") << "getmanufacturersbyname" << 1 << true;
    QTest::newRow("by prefix") << "getmanufacturersbyprefix" << 0 << true;
    QTest::newRow("submission, full manufacturer") << "submitprefixes" << 0 << true;
    QTest::newRow("submission, street without number") << "submitprefixes" << 1 << true;
    QTest::newRow("two requests in one document") << "getmanufacturersbyname" << 2 << false;
    // An empty request leaves manuserver without a child, which the schema doesn't accept.
    QTest::newRow("no request") << QString() << 0 << false;
}

void TestManufacturer::requestsAgainstOwnSchema()
{
    QFETCH(QString, request);
    QFETCH(int, variant);
    QFETCH(bool, valid);

    ManufacturerModel model;
    // The root is created here and handed to the model, and the request items are then hung below
    // it, so nothing is deleted in this test.
    auto* root = new ManufacturerModelRootItem(QStringLiteral("manuserver"));
    model.setRootItem(root);
    if (!request.isEmpty()) {
        auto* item = new ManufacturerModelRootItem(request);
        root->addChild(root->rowCount(), item);
        item->setName(variant == 1 ? QString() : QStringLiteral("EMI"));
        item->setPrefix(QStringLiteral("4006381"));
        if (request == QLatin1String("submitprefixes")) {
            Manufacturer* m = fullManufacturer();
            // Zero id and score are left out of the XML, as the new record in save_data() shows,
            // so the submission carries neither.
            m->setId(0);
            m->setScore(0);
            if (variant == 1)
                m->setNumber(QString());
            item->addChild(item->rowCount(), m);
        }
        if (variant == 2)
            root->addChild(root->rowCount(), new ManufacturerModelRootItem(QStringLiteral("getmanufacturersbyprefix")));
    }
    // The validation error is passed along so that a failing row shows the schema's complaint.
    QVERIFY2(model.isValidXML() == valid, qPrintable(model.validationError()));

    // The attributes are checked for the invalid rows too, since they are written whether or not
    // the document validates.
    const QDomElement element = model.save().documentElement();
    QCOMPARE(element.attribute(QStringLiteral("xmlns")), ns);
    // The value is a pair, the namespace and the address of its schema, separated by one blank.
    QCOMPARE(element.attribute(QStringLiteral("xsi:schemaLocation")),
             ns + QStringLiteral(" http://127.0.0.1:1/manu/manuserver.xsd"));
    QCOMPARE(element.attribute(QStringLiteral("xmlns:xsi")), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
}

void TestManufacturer::responseOfModel_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("hasResponse");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("response") << QByteArray("<manuserver><response><result>true</result><message>hi</message>"
                                            "</response></manuserver>")
                              << true << true << "hi";
    // The response has to come first below manuserver. Behind a manufacturer it is not found,
    // although the document itself loads.
    QTest::newRow("manufacturer first")
        << QByteArray("<manuserver><manufacturer><name>A</name></manufacturer><response><result>true</result>"
                      "<message>hi</message></response></manuserver>")
        << false << false << "";
    // A response without the enclosing manuserver element is loaded but not treated as a reply.
    QTest::newRow("response as root") << QByteArray("<response><result>true</result><message>hi</message></response>")
                                      << false << false << "";
    QTest::newRow("a request") << QByteArray("<manuserver><getmanufacturersbyname><name>x</name>"
                                             "</getmanufacturersbyname></manuserver>")
                               << false << false << "";
}

void TestManufacturer::responseOfModel()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, hasResponse);
    QFETCH(bool, result);
    QFETCH(QString, message);
    ManufacturerModel model;
    // Loading succeeds in every row. Whether there is a reply is a separate question, and without
    // one the result is false and the message empty.
    QVERIFY(model.load(xml));
    QCOMPARE(model.response() != nullptr, hasResponse);
    QCOMPARE(model.result(), result);
    QCOMPARE(model.message(), message);
    // A model that holds a reply is never posted.
    if (hasResponse)
        QVERIFY(!model.send());
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Prefix"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Type"));
}

void TestManufacturer::loadFromDatabase()
{
    SorvTest::TestDatabase db(QStringLiteral("manufacturer"));
    SORV_REQUIRE_CATALOGUE(db);
    // The types need fixed ids because the prefix rows below refer to them by number, while the
    // loaded prefixes show the names.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (1, 'EAN'), (2, 'ISSN')")));
    QVERIFY(db.exec(QStringLiteral(
        "INSERT INTO sorvanite_manufacturers (id, name, street, number, city, postalCode, postOfficeBox, country,"
        " website, email, phone, fax) VALUES (4, 'Label', 'Elm', '3b', 'Town', '04711', 12, 'Land', '', 'a@b', '1', '2')")));
    QVERIFY(db.exec(QStringLiteral("INSERT INTO sorvanite_manufacturersmins (manufacturersId, mintypesId, characteristic)"
                                   " VALUES (4, 1, '4006381'), (4, 2, '0317')")));

    Manufacturer m;
    // A score from before must not survive: the expected text below ends with score 0, since the
    // database row has none.
    m.setScore(5);
    QVERIFY(m.loadFromDatabase(4));
    QCOMPARE(fields(m), QStringLiteral("Label|Elm|3b|04711|Town|12|Land|http://|a@b|1|2|4|0|EAN:4006381,ISSN:0317"));
    // An empty stored website still gives a website element.
    QVERIFY(written(m).contains(QStringLiteral("<website>http://</website>")));

    // The prefixes are appended again, the fields reset.
    QVERIFY(m.loadFromDatabase(4));
    // Two prefixes from the first load and the same two from the second make four. Use a fresh
    // record where duplicates would matter.
    QCOMPARE(m.rowCount(), 4);

    // An unknown id makes the load fail, but by then the old fields have been cleared and the id
    // asked for is already set.
    QVERIFY(!m.loadFromDatabase(99));
    QCOMPARE(m.id(), 99u);
    QCOMPARE(m.name(), QString());

    Manufacturer none;
    none.setName(QStringLiteral("x"));
    none.setZIP(QStringLiteral("3"));
    // Id 0 stands for no stored manufacturer. It succeeds and clears the name and zip set above,
    // with the website left as a bare scheme.
    QVERIFY(none.loadFromDatabase(0));
    QCOMPARE(fields(none), QStringLiteral("|||||0||http://||||0|0|"));

    // The connection is left closed as found.
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
}

// Runs on a core application without a display, which suffices because no widgets are created
// here. The moc file included below is needed because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestManufacturer)
#include "tst_manufacturer.moc"
