/*
 * Sorts the elements of a shop reply into item records while the document is being read. When an
 * element starts, it gets a role from its parent's role and its own name; when it ends, its role
 * decides where its text goes. Values made of several children, such as a list price or an image,
 * are gathered in members until the enclosing element ends. Everything is written to the last item
 * and its last offer, so a record has to be appended before anything below it is handled.
 */
#include "shopreply.h"

namespace {

// Children an element has met, for the ones taken only the first time.
enum Seen : unsigned {
    // Each parent has its own set of bits and gives them its own meaning: FirstSeen is "ASIN"
    // below an item but "Amount" below a list price. Below "Tracks", a disc and "Offers" it says
    // that the list has begun.
    FirstSeen = 1,
    SecondSeen = 2,
    ThirdSeen = 4,
};

// True the first time for this bit of an element's children.
bool firstOf(unsigned& seen, unsigned bit)
{
    // With seen at 1, asking for SecondSeen gives true and leaves 3; asking for it again gives
    // false.
    if (seen & bit)
        return false;
    seen |= bit;
    return true;
}

}

ShopReply::ShopReply(const QByteArray& body)
    : ShopXmlReader(body)
{
    for (const char* name : { "IsValid", "TotalResults", "TotalPages", "TotalOffers", "TotalOfferPages" })
        countAnywhere(QLatin1String(name), true);
}

void ShopReply::addValue(ShopValue::Kind kind, const QString& text, const QString& detail, int disc)
{
    ShopValue value;
    value.kind = kind;
    value.text = text;
    value.detail = detail;
    value.disc = disc;
    // Needs an item in the list. The roles that lead here are only given below an element with the
    // role Item, whose start appended one.
    m_items.last().values.append(value);
}

void ShopReply::elementStarted(Element& element, Element* parent, const QXmlStreamAttributes& attributes)
{
    if (element.name == QLatin1String("Item")) {
        // The first of the shop's own items anywhere, then its sibling items.
        const quint64 parentSerial = parent ? parent->serial : 0;
        // The first item must have no prefix. Later ones only need the same parent, recognised by
        // its serial, so an "Item" nested deeper inside an item opens no new record.
        const bool first = !m_itemsFound && !element.prefixed;
        if (first || (m_itemsFound && parent && parentSerial == m_itemParent)) {
            m_itemsFound = true;
            m_itemParent = parentSerial;
            element.role = Item;
            m_items.append(ShopItem());
            return;
        }
    }
    if (!parent)
        return;
    const QString& name = element.name;
    switch (parent->role) {
    case Item:
        itemChildStarted(element, *parent);
        break;
    case Attributes:
        element.role = Attribute;
        // The text is kept for every child of "ItemAttributes"; attributeEnded() later drops the
        // names it doesn't know.
        element.keepsText = true;
        // The attributes are at hand only at the start, so the answer is stored in the element for
        // attributeEnded().
        if (name == QLatin1String("Creator"))
            element.record = attributes.value(QLatin1String("Role")) == QLatin1String("Herausgeber") ? 1 : 0;
        if (name == QLatin1String("ListPrice")) {
            // Otherwise a list price without amount or currency would repeat the one read before
            // it.
            m_amount.clear();
            m_currency.clear();
        }
        break;
    case Attribute:
        if (parent->name != QLatin1String("ListPrice"))
            break;
        if (name == QLatin1String("Amount") && firstOf(parent->seen, FirstSeen)) {
            element.role = ListPriceAmount;
            element.keepsText = true;
        } else if (name == QLatin1String("CurrencyCode") && firstOf(parent->seen, SecondSeen)) {
            element.role = ListPriceCurrency;
            element.keepsText = true;
        }
        break;
    case Image:
        if (name == QLatin1String("URL") && firstOf(parent->seen, FirstSeen)) {
            element.role = ImageUrl;
            element.keepsText = true;
        }
        break;
    case Reviews:
        if (name == QLatin1String("EditorialReview"))
            element.role = Review;
        break;
    case Review:
        if (name == QLatin1String("Content") && firstOf(parent->seen, FirstSeen)) {
            element.role = ReviewContent;
            element.keepsText = true;
        }
        break;
    case Tracks:
        // From the first "Disc" on, every element is a disc, whatever its name.
        if ((parent->seen & FirstSeen) || name == QLatin1String("Disc")) {
            parent->seen |= FirstSeen;
            element.role = Disc;
            // A missing or unreadable number gives 0. The value holds for all tracks until the
            // next disc starts.
            m_disc = attributes.value(QLatin1String("Number")).toInt();
        }
        break;
    case Disc:
        if ((parent->seen & FirstSeen) || name == QLatin1String("Track")) {
            parent->seen |= FirstSeen;
            element.role = Track;
            element.keepsText = true;
            m_trackNumber = attributes.value(QLatin1String("Number")).toString();
        }
        break;
    case Offers:
        if ((parent->seen & FirstSeen) || name == QLatin1String("Offer")) {
            parent->seen |= FirstSeen;
            element.role = Offer;
            // Appended at the start, so that offer() refers to this offer for everything below it.
            m_items.last().offers.append(ShopOffer());
        }
        break;
    case Offer:
    case Merchant:
    case OfferAttributes:
    case OfferListing:
    case Price:
        offerChildStarted(element, *parent);
        break;
    default:
        break;
    }
}

void ShopReply::itemChildStarted(Element& element, Element& item)
{
    const QString& name = element.name;
    if (name == QLatin1String("ASIN")) {
        // Only the first "ASIN" and the first "Offers" of an item count, while the elements
        // further down may repeat and add values each time.
        if (firstOf(item.seen, FirstSeen)) {
            element.role = Asin;
            element.keepsText = true;
        }
    } else if (name == QLatin1String("Offers")) {
        if (firstOf(item.seen, SecondSeen))
            element.role = Offers;
    } else if (name == QLatin1String("ItemAttributes")) {
        element.role = Attributes;
    } else if (name.contains(QLatin1String("LargeImage"))) {
        // Matches any name that contains "LargeImage", not just that exact one. The address is
        // cleared so that an image without a "URL" doesn't take over the previous one's.
        element.role = Image;
        m_imageUrl.clear();
    } else if (name == QLatin1String("EditorialReviews")) {
        element.role = Reviews;
        m_longestReview.clear();
    } else if (name == QLatin1String("Tracks")) {
        element.role = Tracks;
    }
}

void ShopReply::offerChildStarted(Element& element, Element& parent)
{
    struct Child
    {
        Role parent;
        const char* name;
        unsigned bit;
        Role role;
        bool keepsText;
    };
    // A row applies when both the parent's role and the name fit, so "Amount" below anything but
    // the price is passed over here. Rows with the same parent need different bits, or the first
    // child found would shut out the other.
    static const Child children[] = {
        { Offer, "Merchant", FirstSeen, Merchant, false },
        { Offer, "OfferAttributes", SecondSeen, OfferAttributes, false },
        { Offer, "OfferListing", ThirdSeen, OfferListing, false },
        { Merchant, "Name", FirstSeen, MerchantName, true },
        { Merchant, "AverageFeedbackRating", SecondSeen, MerchantRating, true },
        { OfferAttributes, "Condition", FirstSeen, Condition, true },
        { OfferListing, "OfferListingId", FirstSeen, ListingId, true },
        { OfferListing, "Price", SecondSeen, Price, false },
        { OfferListing, "Quantity", ThirdSeen, Quantity, true },
        { Price, "Amount", FirstSeen, PriceAmount, true },
    };
    for (const Child& child : children) {
        // firstOf() must stay last in this condition because it sets the bit; asked earlier, it
        // would mark children whose name doesn't fit.
        if (parent.role == child.parent && element.name == QLatin1String(child.name)
            && firstOf(parent.seen, child.bit)) {
            element.role = child.role;
            element.keepsText = child.keepsText;
            if (child.role == Merchant)
                offer().hasMerchant = true;
            return;
        }
    }
    // The currency is the first one after the price's first amount.
    if (parent.role == Price && element.name == QLatin1String("CurrencyCode") && (parent.seen & FirstSeen)
        && firstOf(parent.seen, SecondSeen)) {
        element.role = PriceCurrency;
        element.keepsText = true;
    }
}

void ShopReply::elementEnded(Element& element, Element* /*parent*/)
{
    // Children end before their parent, so amount, address and longest review are complete when
    // the list price, image or "EditorialReviews" around them ends.
    switch (element.role) {
    case Asin:
        m_items.last().asin = element.text;
        break;
    case Attribute:
        attributeEnded(element);
        break;
    case ListPriceAmount:
        m_amount = element.text;
        break;
    case ListPriceCurrency:
        m_currency = element.text;
        break;
    case ImageUrl:
        m_imageUrl = element.text;
        break;
    case Image:
        // Added even when no address was found; the value's text is then empty.
        addValue(ShopValue::Image, m_imageUrl);
        break;
    case ReviewContent:
        // Of equally long reviews the first stays.
        if (element.text.size() > m_longestReview.size())
            m_longestReview = element.text;
        break;
    case Reviews:
        addValue(ShopValue::Description, m_longestReview);
        break;
    case Track:
        addValue(ShopValue::Track, element.text, m_trackNumber, m_disc);
        break;
    case MerchantName:
        offer().merchantName = element.text;
        break;
    case MerchantRating:
        offer().rating = element.text;
        break;
    case Condition:
        offer().condition = element.text;
        break;
    case ListingId:
        offer().listingId = element.text;
        break;
    case PriceAmount:
        offer().amount = element.text;
        break;
    case PriceCurrency:
        offer().currency = element.text;
        break;
    case Quantity:
        offer().quantity = element.text;
        break;
    default:
        break;
    }
}

void ShopReply::attributeEnded(const Element& element)
{
    // Several tags may share a kind, such as "Publisher" and "Label". Their values are then told
    // apart only by their order in the item.
    static const struct
    {
        const char* tag;
        ShopValue::Kind kind;
    } kinds[] = {
        { "Title", ShopValue::Title },
        { "Author", ShopValue::Author },
        { "Actor", ShopValue::Actor },
        { "Artist", ShopValue::Artist },
        { "Director", ShopValue::Director },
        { "Edition", ShopValue::Edition },
        { "Publisher", ShopValue::Publisher },
        { "Label", ShopValue::Publisher },
        { "PublicationDate", ShopValue::Date },
        { "ReleaseDate", ShopValue::Date },
        { "TheatricalReleaseDate", ShopValue::Date },
        { "EAN", ShopValue::Ean },
        { "ISBN", ShopValue::Isbn },
        { "UPC", ShopValue::Upc },
        { "NumberOfPages", ShopValue::Pages },
        { "NumberOfDiscs", ShopValue::Discs },
    };
    const QString& tag = element.name;
    if (tag == QLatin1String("Creator")) {
        // Only the editor of a book; other creators are nobody here.
        if (element.record == 1)
            addValue(ShopValue::Editor, element.text);
        return;
    }
    if (tag == QLatin1String("ListPrice")) {
        // The element's own text is not used here; both parts come from its children, "Amount" and
        // "CurrencyCode".
        addValue(ShopValue::ListPrice, m_amount, m_currency);
        return;
    }
    // A tag that isn't in the table leaves no value.
    for (const auto& kind : kinds) {
        if (tag == QLatin1String(kind.tag)) {
            addValue(kind.kind, element.text);
            return;
        }
    }
}
