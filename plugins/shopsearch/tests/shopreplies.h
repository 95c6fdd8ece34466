/*
 * Builds the XML that a shop sends back in tests, in two separate halves. The free functions join
 * merchants and offers into one item, a fragment to be placed inside a larger response.
 * RemoteCart::answer() takes one posted request, works out its operation and items, records them,
 * may break off with a failure that the test chose, and otherwise updates the cart and describes
 * it through cartElement() and xml(). The cart and the record of requests last from call to call,
 * so the order of requests matters.
 */
#ifndef SHOPTEST_SHOPREPLIES_H
#define SHOPTEST_SHOPREPLIES_H

// What the fake shop answers: offers of an item, and a remote cart that
// keeps what "CartCreate" and "CartAdd" put in and reports it on "CartGet".

#include <hostilereplies.h>
#include <httpserver.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>
#include <QString>

namespace ShopTest {

// Filled by position, as in { merchant, condition, listing id, 1250, 3 }; the two numbers have no
// default value, so give all five.
struct Offer
{
    QByteArray merchant; // "<Merchant>…</Merchant>" or empty for none
    QByteArray condition;
    QByteArray listingId;
    int amount;
    int quantity;
};

// Whether a request goes to the remote cart, not to the item search.
inline bool isCartOperation(const SorvTest::HttpRequest& request)
{
    // The tag has to close right after the name, with or without a prefix: "<ns1:CartAdd>"
    // matches, while "<CartAddResponse>" or a tag with attributes does not.
    static const QRegularExpression cartTag(QStringLiteral("<(?:\\w+:)?Cart(?:Create|Add|Get)>"));
    return cartTag.match(QString::fromUtf8(request.body)).hasMatch();
}

inline QByteArray merchantNamed(const QByteArray& name)
{
    return "<Merchant><Name>" + name + "</Name></Merchant>";
}

// An empty rating leaves the rating element out altogether, rather than writing one without text.
inline QByteArray merchantRated(const QByteArray& rating)
{
    return "<Merchant><Name>Trader</Name>"
        + (rating.isEmpty() ? QByteArray() : "<AverageFeedbackRating>" + rating + "</AverageFeedbackRating>")
        + "</Merchant>";
}

// The byte arrays are joined in unescaped, so a caller must hand over text that is already valid
// XML. An empty list still gives an item, with an empty Offers element.
inline QByteArray offerItem(const QList<Offer>& offers)
{
    QByteArray xml = "<Item><ASIN>B00TEST</ASIN><Offers>";
    for (const Offer& offer : offers) {
        xml += "<Offer>" + offer.merchant + "<OfferAttributes><Condition>" + offer.condition
            + "</Condition></OfferAttributes><OfferListing><OfferListingId>" + offer.listingId
            + "</OfferListingId><Price><Amount>" + QByteArray::number(offer.amount)
            + "</Amount><CurrencyCode>EUR</CurrencyCode><FormattedPrice>x</FormattedPrice></Price><Quantity>"
            + QByteArray::number(offer.quantity) + "</Quantity></OfferListing></Offer>";
    }
    return xml + "</Offers></Item>";
}

// One article of the fake shop's catalogue.
struct Article
{
    QString asin;
    int amount = 0; // hundredths
    QString currency;
};

// The shop's web service as far as the remote cart goes: it keeps one cart,
// fills it from "CartCreate" and "CartAdd" and reports it on "CartGet". The
// public members bend its answers for one case.
class RemoteCart
{
public:
    enum Kind { Create, Add, Get, Other };

    struct Posted
    {
        Kind kind = Other;
        QByteArray body;
        QList<QPair<QString, int>> items; // as posted, in order
    };

    QMap<QString, Article> catalogue;       // offer listing id -> article
    // Sorted by listing id, so CartGet reports the items in that order and not as they were
    // posted; Posted::items keeps the posted order.
    QMap<QString, int> cart;                // offer listing id -> quantity
    QList<Posted> posted;

    QString purchaseUrl = QStringLiteral("https://127.0.0.1/purchase?cart=77");
    QString invalidText = QStringLiteral("False");
    // Each of these switches names the operation whose answer is bent. Other, the default, is none
    // of the three cart operations, so those are then answered normally.
    Kind closeOn = Other;                   // close the connection without answer
    Kind neverAnswerOn = Other;
    Kind invalidOn = Other;                 // answer with IsValid invalidText
    Kind deepOn = Other;                    // answer with a document nested 30000 deep
    Kind trickleOn = Other;                 // answer a byte every 2 s
    int dropFromAdd = -1;                   // item of the first CartAdd that the shop forgets
    QString extraAsin;                      // an article in the cart that nobody ordered
    // Only CartGet reports this id. CartCreate and CartAdd answer with "cart-77", so another value
    // here makes the report name a different cart.
    QString getCartId = QStringLiteral("cart-77");
    // The three overrides go by offer listing id and change only what CartGet reports; the cart
    // and the catalogue keep their own values.
    QMap<QString, int> quantityOverride;
    QMap<QString, int> amountOverride;
    QMap<QString, QString> currencyOverride;
    QByteArray subTotalAmount;              // empty: the sum of the items

    SorvTest::HttpResponse answer(const SorvTest::HttpRequest& request)
    {
        Posted post;
        post.body = request.body;
        const QString body = QString::fromUtf8(request.body);
        const QRegularExpressionMatch kind
            = QRegularExpression(QStringLiteral("<(?:\\w+:)?(CartCreate|CartAdd|CartGet)>")).match(body);
        if (kind.hasMatch()) {
            const QString name = kind.captured(1);
            post.kind = name == QLatin1String("CartCreate") ? Create : name == QLatin1String("CartAdd") ? Add : Get;
        }
        // A quantity counts only when it directly follows its listing id, with nothing but white
        // space between: id "L1" followed by quantity 2 becomes the pair ("L1", 2).
        QRegularExpressionMatchIterator it
            = QRegularExpression(QStringLiteral("<(?:\\w+:)?OfferListingId>([^<]*)</(?:\\w+:)?OfferListingId>\\s*"
                                                "<(?:\\w+:)?Quantity>(\\d+)</"))
                  .globalMatch(body);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            post.items << qMakePair(m.captured(1), m.captured(2).toInt());
        }
        // Counts the CartAdd requests before this one, so it has to run before the request is
        // appended to the record; the first CartAdd then sees 0.
        const int addIndex = [&] {
            int n = 0;
            for (const Posted& p : qAsConst(posted))
                n += p.kind == Add;
            return n;
        }();
        posted << post;

        // The request is already recorded at this point, but the four answers that follow return
        // before its items reach the cart.
        if (post.kind == closeOn)
            return SorvTest::HttpResponse::closeConnection();
        if (post.kind == neverAnswerOn)
            return SorvTest::HttpResponse::neverAnswer();
        if (post.kind == deepOn)
            return SorvTest::HttpResponse(200, SorvTest::nested(30000), "text/xml");
        if (post.kind == trickleOn)
            return SorvTest::trickle();
        for (int i = 0; i < post.items.size(); ++i) {
            // With dropFromAdd at 1, the second item of the first CartAdd is left out, while later
            // CartAdd requests are stored whole. The default of -1 matches no index.
            if (post.kind == Add && addIndex == 0 && i == dropFromAdd)
                continue;
            // Posting a listing again replaces its quantity: 2 and then 3 leaves 3, not 5.
            cart.insert(post.items.at(i).first, post.items.at(i).second);
        }
        // The items are stored by now, so an operation answered as invalid has changed the cart
        // all the same.
        const QString valid = post.kind == invalidOn ? invalidText : QStringLiteral("True");
        switch (post.kind) {
        case Create: return xml("CartCreateResponse", cartElement(QStringLiteral("cart-77"), valid, false));
        case Add: return xml("CartAddResponse", cartElement(QStringLiteral("cart-77"), valid, false));
        case Get: return xml("CartGetResponse", cartElement(getCartId, valid, true));
        case Other: break;
        }
        return SorvTest::HttpResponse(400, "unknown operation");
    }

private:
    static SorvTest::HttpResponse xml(const char* root, const QString& inner)
    {
        // One arg() call with both values fills the markers in a single pass, so a percent
        // sequence inside the inner text, such as one from the purchase URL, is not taken for a
        // marker.
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%1 xmlns=\"urn:test:shop\">"
                                            "<OperationRequest><RequestId>1</RequestId></OperationRequest>%2</%1>")
                                 .arg(QLatin1String(root), inner);
        return SorvTest::HttpResponse(200, text.toUtf8(), "text/xml; charset=UTF-8");
    }

    QString cartElement(const QString& id, const QString& valid, bool withItems) const
    {
        QString items;
        int sum = 0;
        for (auto it = cart.cbegin(); it != cart.cend(); ++it) {
            // A listing that the catalogue lacks is still reported, with an empty ASIN, amount 0
            // and an empty currency unless overridden.
            const Article article = catalogue.value(it.key());
            const int quantity = quantityOverride.value(it.key(), it.value());
            const int amount = amountOverride.value(it.key(), article.amount);
            // The sum uses the overridden values: amount 1250 with its quantity overridden to 3
            // adds 3750.
            sum += amount * quantity;
            items += QStringLiteral("<CartItem><CartItemId>C%1</CartItemId><ASIN>%2</ASIN><MerchantId>M</MerchantId>"
                                    "<Quantity>%3</Quantity><Title>t</Title><Price><Amount>%4</Amount>"
                                    "<CurrencyCode>%5</CurrencyCode><FormattedPrice>x</FormattedPrice></Price>"
                                    "</CartItem>")
                         .arg(it.key(), article.asin)
                         .arg(quantity)
                         .arg(amount)
                         .arg(currencyOverride.value(it.key(), article.currency));
        }
        // This article is listed at 100 but not added to the sum, so the computed subtotal covers
        // only what is in the cart.
        if (!extraAsin.isEmpty())
            items += QStringLiteral("<CartItem><ASIN>%1</ASIN><Quantity>1</Quantity><Price><Amount>100</Amount>"
                                    "<CurrencyCode>EUR</CurrencyCode></Price></CartItem>")
                         .arg(extraAsin);
        QString text = QStringLiteral("<Cart><Request><IsValid>%1</IsValid></Request><CartId>%2</CartId>"
                                      "<HMAC>Hm+ac/77=</HMAC><URLEncodedHMAC>Hm%2Bac</URLEncodedHMAC>"
                                      "<PurchaseURL>%3</PurchaseURL>")
                           .arg(valid, id, purchaseUrl.toHtmlEscaped());
        if (withItems) {
            text += QStringLiteral("<SubTotal><Amount>%1</Amount><CurrencyCode>EUR</CurrencyCode></SubTotal>")
                        .arg(subTotalAmount.isEmpty() ? QString::number(sum) : QString::fromLatin1(subTotalAmount));
            // A second SubTotal, nested in CartItems, holds other values than the cart's own. A
            // reader that goes by the element's name alone, without its parent, can pick up 1 XXX.
            text += QStringLiteral("<CartItems><SubTotal><Amount>1</Amount><CurrencyCode>XXX</CurrencyCode></SubTotal>")
                    + items + QStringLiteral("</CartItems>");
        }
        return text + QStringLiteral("</Cart>");
    }
};

}

#endif
