#ifndef SHOPREPLY_H
#define SHOPREPLY_H

#include "shopxmlreader.h"

#include <QString>
#include <QVector>

// One value of an item as the reply gives it. An item keeps its values in
// the reply's order, since a medium takes some of them by order (the first
// publisher, the last title, the persons one after the other).
struct ShopValue
{
    enum Kind {
        Title,
        Author,
        Editor, // a creator in the role "Herausgeber"
        Actor,
        Artist,
        Director,
        Edition,
        Publisher, // "Publisher" or "Label"
        Date,      // "PublicationDate", "ReleaseDate", "TheatricalReleaseDate"
        Ean,
        Isbn,
        Upc,
        Pages,
        Discs,
        ListPrice,
        Image,
        Description, // the longest review of one "EditorialReviews"
        Track
    };

    Kind kind = Title;
    // The element's text; a list price's amount, an image's address, a track's title.
    QString text;
    // A list price's currency, a track's number.
    QString detail;
    int disc = 0; // a track's disc
};

// One offer of an item, its texts as the reply gives them.
struct ShopOffer
{
    bool hasMerchant = false;
    QString merchantName;
    QString rating;
    QString condition;
    QString listingId;
    QString amount;
    QString currency;
    QString quantity;
};

struct ShopItem
{
    QString asin;
    QVector<ShopValue> values;
    QVector<ShopOffer> offers;
};

// The reply to a search or to an offer request, read into plain records:
// the counts the reply is checked by, and its items with their values and
// offers. Elements are found as the shop's web service writes them: the
// ones looked for anywhere are of the shop's own namespace (no prefix), the
// items are the first of them and its sibling items, and everything below
// an item goes by local name.
class ShopReply : public ShopXmlReader
{
public:
    explicit ShopReply(const QByteArray& body);

    // Whether an element "Item" of the shop's own was found.
    bool hasItems() const { return m_itemsFound; }
    const QVector<ShopItem>& items() const { return m_items; }

protected:
    void elementStarted(Element& element, Element* parent, const QXmlStreamAttributes& attributes) override;
    void elementEnded(Element& element, Element* parent) override;

private:
    enum Role {
        Other,
        Item,
        Asin,
        Attributes,
        Attribute,
        ListPriceAmount,
        ListPriceCurrency,
        Image,
        ImageUrl,
        Reviews,
        Review,
        ReviewContent,
        Tracks,
        Disc,
        Track,
        Offers,
        Offer,
        Merchant,
        MerchantName,
        MerchantRating,
        OfferAttributes,
        Condition,
        OfferListing,
        ListingId,
        Price,
        PriceAmount,
        PriceCurrency,
        Quantity
    };

    void itemChildStarted(Element& element, Element& item);
    void offerChildStarted(Element& element, Element& parent);
    void attributeEnded(const Element& element);
    ShopOffer& offer() { return m_items.last().offers.last(); }
    void addValue(ShopValue::Kind kind, const QString& text, const QString& detail = QString(), int disc = 0);

    QVector<ShopItem> m_items;
    bool m_itemsFound = false;
    quint64 m_itemParent = 0;
    // Of the list price, the image, the reviews and the track being read.
    QString m_amount;
    QString m_currency;
    QString m_imageUrl;
    QString m_longestReview;
    int m_disc = 0;
    QString m_trackNumber;
};

#endif
