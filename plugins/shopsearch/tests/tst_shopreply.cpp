// The shop's replies read into plain records: the texts a DOM gives, the
// elements the shop reads where it reads them, the same records whatever
// the slices and pieces a reply is read in, and the limits of the XML guard.

#include "cartreply.h"
#include "shopreply.h"

#include <hostilereplies.h>
#include <vxmlguard.h>

#include <QtTest>

namespace {

// The namespace is declared without a prefix, so the bare element names in `inner` belong to the
// shop. A row that wants a foreign element has to declare a prefix of its own, as the rows with x:
// do.
QByteArray page(const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<ItemSearchResponse xmlns=\"http://webservices.amazon.com/AWSECommerceService/2009-06-01\"><Items>"
        + inner + "</Items></ItemSearchResponse>";
}

// The records as one line each: the counted elements, then each item with
// its values and offers.
QStringList describe(const ShopReply& reply)
{
    QStringList lines;
    // A name that never occurs gives no line at all, so a row lists only the counted elements its
    // body holds. The text shown is that of the first occurrence.
    for (const char* name : { "IsValid", "TotalResults", "TotalPages", "TotalOffers", "TotalOfferPages" }) {
        const QString counted = QLatin1String(name);
        if (reply.count(counted) > 0)
            lines << QStringLiteral("%1 %2 [%3]").arg(counted).arg(reply.count(counted)).arg(reply.firstText(counted));
    }
    // Indexed by value.kind, so the names have to stand in the order of the ShopValue kinds. A
    // kind added in the middle without its name here would shift the labels after it.
    static const char* const kinds[] = { "Title", "Author", "Editor", "Actor", "Artist", "Director",
                                         "Edition", "Publisher", "Date", "Ean", "Isbn", "Upc",
                                         "Pages", "Discs", "ListPrice", "Image", "Description", "Track" };
    for (const ShopItem& item : reply.items()) {
        QStringList parts{ QStringLiteral("item [%1]").arg(item.asin) };
        for (const ShopValue& value : item.values) {
            QString part = QStringLiteral("%1 [%2]").arg(QLatin1String(kinds[value.kind]), value.text);
            // A track shows its detail even when that is empty, so that a missing track number
            // appears as [] in the record. Other kinds show it only when there is one, such as the
            // currency of a list price.
            if (!value.detail.isEmpty() || value.kind == ShopValue::Track)
                part += QStringLiteral(" [%1]").arg(value.detail);
            if (value.kind == ShopValue::Track)
                part += QStringLiteral(" disc %1").arg(value.disc);
            parts << part;
        }
        for (const ShopOffer& offer : item.offers) {
            // The word merchant tells an offer whose merchant has no name, "offer merchant
            // [][4.5]", from one without a merchant, "offer [][]". All texts go in with a single
            // arg call, so that a percent sign and digit inside a reply's text is not taken for a
            // place to fill.
            parts << QStringLiteral("offer %1[%2][%3] [%4] [%5] [%6 %7] [%8]")
                         .arg(offer.hasMerchant ? QStringLiteral("merchant ") : QString(), offer.merchantName,
                              offer.rating, offer.condition, offer.listingId, offer.amount, offer.currency,
                              offer.quantity);
        }
        lines << parts.join(QStringLiteral("; "));
    }
    return lines;
}

}

// Qt Test runs each test once for every row of the slot with the same name and _data, so the two
// have to be renamed together. The rows hold a literal body and the expected outcome; no server or
// event loop is involved.
class TestShopReply : public QObject
{
    Q_OBJECT

private slots:
    void records_data();
    void records();
    void limits_data();
    void limits();
    void cartRecords_data();
    void cartRecords();
};

void TestShopReply::records_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("records");

    const QString valid = QStringLiteral("IsValid 1 [True]");
    // Label and Publisher both become a Publisher, and each keeps its place among the titles. The
    // creator with the role Herausgeber is an Editor, while the one with the role Editor gives
    // nothing. Of repeated elements the first counts: Amount 1999 and not 1, the first URL, and
    // the Content of the first review only.
    QTest::newRow("values in the reply's order")
        << page("<Request><IsValid>True</IsValid></Request><TotalResults>1</TotalResults><TotalPages>1</TotalPages>"
                "<Item><ASIN>B1</ASIN><ItemAttributes><Label>L</Label><Title>One</Title><Creator Role=\"Herausgeber\">"
                "Ed Itor</Creator><Creator Role=\"Editor\">No Body</Creator><Title>Two</Title>"
                "<ListPrice><CurrencyCode>EUR</CurrencyCode><Amount>1999</Amount><Amount>1</Amount></ListPrice>"
                "<Publisher>P</Publisher><Unknown>u</Unknown></ItemAttributes>"
                "<SmallLargeImage><URL>https://i/1</URL><URL>https://i/2</URL></SmallLargeImage>"
                "<EditorialReviews><EditorialReview><Content>ab</Content></EditorialReview>"
                "<EditorialReview><Content>cd</Content><Content>longer</Content></EditorialReview>"
                "<EditorialReview/></EditorialReviews></Item>")
        << QStringList{ valid, "TotalResults 1 [1]", "TotalPages 1 [1]",
                        "item [B1]; Publisher [L]; Title [One]; Editor [Ed Itor]; Title [Two]; ListPrice [1999] [EUR]; "
                        "Publisher [P]; Image [https://i/1]; Description [ab]" };
    // Side and Note stand before the first Disc and the first Track and give nothing; Song and
    // Other come after them and count in spite of their names. The disc number x is no number and
    // becomes disc 0.
    QTest::newRow("tracks from the first disc on, whatever the names")
        << page("<Item><Tracks><Side/><Disc Number=\"1\"><Note>n</Note><Track Number=\"1\">A</Track>"
                "<Song Number=\"2\">B</Song></Disc><Other Number=\"x\"><Track Number=\"7\">C</Track></Other></Tracks>"
                "</Item>")
        << QStringList{ "item []; Track [A] [1] disc 1; Track [B] [2] disc 1; Track [C] [7] disc 0" };
    // The prefixed X0 can not start the list, but once A1 has, its prefixed sibling A2 belongs to
    // it. Inner lies within an item and Elsewhere under another parent, so neither is a record.
    QTest::newRow("the first item of the shop's own and its siblings")
        << page("<x:Item xmlns:x=\"urn:other\"><ASIN>X0</ASIN></x:Item><Group><Item><ASIN>A1</ASIN>"
                "<Item><ASIN>Inner</ASIN></Item></Item><x:Item xmlns:x=\"urn:other\"><ASIN>A2</ASIN></x:Item>"
                "<Item><ASIN>A3</ASIN></Item></Group><Item><ASIN>Elsewhere</ASIN></Item>")
        << QStringList{ "item [A1]", "item [A2]", "item [A3]" };
    // The prefixed False is left out of the count, the other two make 2, and the first of them
    // gives the text True. Values are less strict: the prefixed Title is read by its local name.
    QTest::newRow("counted only without a prefix, anywhere")
        << page("<x:IsValid xmlns:x=\"urn:other\">False</x:IsValid><Item><IsValid>True</IsValid>"
                "<ItemAttributes><x:Title xmlns:x=\"urn:other\">Local name</x:Title></ItemAttributes></Item>"
                "<IsValid>Again</IsValid>")
        << QStringList{ "IsValid 2 [True]", "item []; Title [Local name]" };
    // Pieces of nothing but white space are dropped, yet spaces next to other characters stay:
    // "Anna" and " Miller" join to "Anna Miller". White space from a CDATA section is kept too, so
    // Actor has two spaces before the x, one from the text and one from the section.
    QTest::newRow("texts as a DOM gives them")
        << page("<Item><ItemAttributes><Title> </Title><Author>\n  <b>Anna</b>\n  <i> Miller</i>\n</Author>"
                "<Actor>&amp; <![CDATA[ ]]>x&#32;</Actor><Director><!-- no -->\t</Director></ItemAttributes></Item>")
        << QStringList{ "item []; Title []; Author [Anna Miller]; Actor [&  x ]; Director []" };
    // The EUR after the Amount is taken and not the USD before it, and the GBP without any Amount
    // is dropped, which leaves "[ ]". Extra counts as an offer despite its name, the empty Summary
    // does not, and the second Offers element is not read.
    QTest::newRow("offers")
        << page("<Item><ASIN>B9</ASIN><Offers><Summary/><Offer><Merchant><Name>Amazon</Name><Name>Other</Name>"
                "</Merchant><OfferAttributes><Condition>New</Condition></OfferAttributes><OfferListing>"
                "<OfferListingId>L1</OfferListingId><Price><CurrencyCode>USD</CurrencyCode><Amount>100</Amount>"
                "<CurrencyCode>EUR</CurrencyCode></Price><Quantity>-1</Quantity></OfferListing></Offer>"
                "<Extra><Merchant><AverageFeedbackRating>4.5</AverageFeedbackRating></Merchant></Extra>"
                "<Offer><OfferListing><Price><CurrencyCode>GBP</CurrencyCode></Price></OfferListing></Offer>"
                "</Offers><Offers><Offer><OfferListing><OfferListingId>Second</OfferListingId></OfferListing></Offer>"
                "</Offers></Item>")
        << QStringList{ "item [B9]; offer merchant [Amazon][] [New] [L1] [100 EUR] [-1]; "
                        "offer merchant [][4.5] [] [] [ ] []; offer [][] [] [] [ ] []" };

    // The reader is given 64 KB at a time: a text across the seam.
    const QByteArray head = "<?xml version=\"1.0\"?><ItemSearchResponse><Items><Item><ItemAttributes>";
    // Head and padding make 65526 bytes and the Title tag 7 more, so the text starts at 65533:
    // "Acr" ends the first 65536 bytes and "oss the seam" begins the next piece. A changed head
    // keeps this, since its size is taken off the padding.
    const QByteArray padding(64 * 1024 - 10 - head.size(), ' ');
    QTest::newRow("text across the pieces it is read in")
        << head + padding + "<Title>Across the seam</Title><EAN>9783499135996</EAN></ItemAttributes></Item></Items>"
                            "</ItemSearchResponse>"
        << QStringList{ "item []; Title [Across the seam]; Ean [9783499135996]" };
}

void TestShopReply::records()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, records);

    // Without an argument, a single call has to finish the whole reply.
    ShopReply whole(body);
    QVERIFY(whole.read());
    QCOMPARE(whole.result(), ShopXmlReader::Read);
    QCOMPARE(describe(whole), records);

    // A slice as short as can be gives the same records.
    ShopReply sliced(body);
    // Starts at 1 because the call that finishes the reply returns true and does not reach the
    // increment.
    int slices = 1;
    while (!sliced.read(0))
        ++slices;
    QCOMPARE(sliced.result(), ShopXmlReader::Read);
    QCOMPARE(describe(sliced), records);
    // Without this check the row across the seam would also pass if read(0) took the whole body in
    // one go. Shorter bodies may well finish in the first slice.
    if (body.size() > 64 * 1024)
        QVERIFY(slices > 1);
}

void TestShopReply::limits_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    // The column is declared as int and Qt Test checks the type of what is streamed into it, so
    // the enumerators are turned into int first.
    const int refused = ShopXmlReader::Refused;
    const int broken = ShopXmlReader::NotWellFormed;
    const QString tooDeep = VXmlGuard::tooDeepText();
    QTest::newRow("empty: line 1, column 1") << QByteArray() << broken << QString() << 1 << 1;
    QTest::newRow("cut short") << QByteArray("<a>\n<b>") << broken << QString() << 2 << 4;
    // The closing tag of a fills columns 7 to 10, and the error is reported at its last character.
    QTest::newRow("tags mismatched") << QByteArray("<a><b></a></b>") << broken << QString() << 1 << 10;
    QTest::newRow("something after the root") << QByteArray("<a/>junk") << broken << QString() << 1 << 5;
    // The last depth that is accepted, with 257 below as the first that is refused. A refusal has
    // no position, so line and column stay 0.
    QTest::newRow("nested 256 deep") << SorvTest::nested(256) << int(ShopXmlReader::Read) << QString() << 0 << 0;
    QTest::newRow("nested 257 deep") << SorvTest::nested(257) << refused << tooDeep << 0 << 0;
    // As the guard has it: deep tags after the error still refuse it as too deep.
    QTest::newRow("nested 300 deep after an error")
        << QByteArray("<r><x></r>") + QByteArray("<a>").repeated(300) << refused << tooDeep << 0 << 0;
    // The tags take 3 and 4 bytes, so with maximumSize - 6 bytes of text the body is maximumSize +
    // 1 long.
    QTest::newRow("8 MB and a byte")
        << QByteArray("<a>") + QByteArray(VXmlGuard::maximumSize - 6, 'x') + QByteArray("</a>") << refused
        << VXmlGuard::tooLargeText() << 0 << 0;
    // A line of -1 tells limits() not to compare the position; the empty message means that any
    // text will do, as long as there is one.
    QTest::newRow("entities past the expansion limit") << SorvTest::laughingEntities() << broken << QString() << -1 << -1;
}

void TestShopReply::limits()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(int, column);

    ShopReply reply(body);
    // True means that reading is over, not that it went well: refused and broken replies return it
    // too, and result() tells them apart.
    QVERIFY(reply.read());
    QCOMPARE(int(reply.result()), result);
    if (!message.isEmpty())
        QCOMPARE(reply.message(), message);
    if (result == ShopXmlReader::NotWellFormed)
        QVERIFY(!reply.message().isEmpty());
    if (line >= 0) {
        QCOMPARE(reply.errorLine(), line);
        QCOMPARE(reply.errorColumn(), column);
    }
    // The row that is read successfully comes here as well, so a body added to these rows must not
    // contain an Item.
    QVERIFY(reply.items().isEmpty());
}

void TestShopReply::cartRecords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("records");

    // The PurchaseURL before the CartId is passed over for u1, and h1 wins over the later HMAC.
    // Unlike in the item replies, the prefixed Cart is counted here. A CartItem inside another one
    // gets a record of its own after the outer one, while the one outside the cart gets none.
    QTest::newRow("a cart with its items")
        << QByteArray("<r xmlns:s=\"urn:s\"><s:Cart><Request><IsValid>True</IsValid></Request>"
                      "<PurchaseURL>before</PurchaseURL><CartId>c1</CartId><Other/><s:HMAC>h1</s:HMAC><HMAC>late</HMAC>"
                      "<PurchaseURL>u1</PurchaseURL>"
                      "<SubTotal><CurrencyCode>EUR</CurrencyCode><Amount>2599</Amount><Amount>1</Amount></SubTotal>"
                      "<CartItems><CartItem><ASIN>A</ASIN><ASIN>B</ASIN><Quantity>2</Quantity>"
                      "<Price><Amount>1299</Amount><CurrencyCode>EUR</CurrencyCode></Price>"
                      "<CartItem><ASIN>Inner</ASIN></CartItem></CartItem></CartItems></s:Cart>"
                      "<CartItem><ASIN>Outside</ASIN></CartItem></r>")
        << QStringList{ "IsValid 1 [True]", "CartId 1 [c1]", "Cart 1", "after the id: [h1] [u1]",
                        "cart: [c1] [h1] [u1]", "total: [2599] [EUR]", "item [A] [2] [1299 EUR]", "item [Inner] [] [ ]" };
    // The HMAC stands before the CartId, so it is found neither after the id nor as the cart's
    // own.
    QTest::newRow("no siblings after the id")
        << QByteArray("<r><Cart><HMAC>before</HMAC><CartId>c</CartId></Cart></r>")
        << QStringList{ "CartId 1 [c]", "Cart 1", "after the id: - -", "cart: [c] - -", "total: - -" };
}

void TestShopReply::cartRecords()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, records);

    CartReply reply(body);
    // Each call reads one slice and returns false until the reply is finished, so the loop body
    // has nothing to do.
    while (!reply.read(0)) {
    }
    QCOMPARE(reply.result(), ShopXmlReader::Read);
    // A dash stands for an element that was not found, which keeps it apart from one that was
    // found empty, shown as [].
    auto text = [](const CartReply::Text& t) { return t.found ? QStringLiteral("[%1]").arg(t.text) : QStringLiteral("-"); };
    QStringList lines;
    if (reply.count(QStringLiteral("IsValid")) > 0)
        lines << QStringLiteral("IsValid %1 [%2]").arg(reply.count(QStringLiteral("IsValid"))).arg(reply.firstText(QStringLiteral("IsValid")));
    // Unlike the IsValid line, these are written even when nothing was found, so every row has to
    // expect them.
    lines << QStringLiteral("CartId %1 [%2]").arg(reply.count(QStringLiteral("CartId"))).arg(reply.firstText(QStringLiteral("CartId")))
          << QStringLiteral("Cart %1").arg(reply.count(QStringLiteral("Cart")))
          << QStringLiteral("after the id: %1 %2").arg(text(reply.idHmac()), text(reply.idUrl()))
          << QStringLiteral("cart: %1 %2 %3").arg(text(reply.cartId()), text(reply.cartHmac()), text(reply.cartUrl()))
          << QStringLiteral("total: %1 %2").arg(text(reply.subTotalAmount()), text(reply.subTotalCurrency()));
    for (const CartItemRecord& item : reply.items())
        lines << QStringLiteral("item [%1] [%2] [%3 %4]").arg(item.asin, item.quantity, item.amount, item.currency);
    QCOMPARE(lines, records);
}

// The moc include below is needed because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestShopReply)
#include "tst_shopreply.moc"
