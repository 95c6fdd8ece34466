/*
 * Picks the id, token, purchase page, subtotal and items of a cart out of an XML reply while it is
 * being read. The start of an element decides from its name and its parent whether it matters, and
 * marks it with a role, a record index or a remembered serial. Its end then stores the collected
 * text where that mark points. The id, token and page are followed twice, once from the first
 * CartId anywhere and once among the direct children of the first Cart.
 */
#include "cartreply.h"

namespace {

// The order in which the links of a chain must come; Chain::reached is the index of the link
// awaited.
const char* const cartNames[3] = { "CartId", "HMAC", "PurchaseURL" };

// The bits form two sets that may share values: the first three are kept on a cart item, the last
// two on a price or subtotal.
enum Seen : unsigned {
    AsinSeen = 1,
    QuantitySeen = 2,
    PriceSeen = 4,
    AmountSeen = 1,
    CurrencySeen = 2,
};

// True only for the first child of its kind. With seen at 1, bit 2 gives true and makes it 3; a
// second bit 2 gives false and changes nothing.
bool firstOf(unsigned& seen, unsigned bit)
{
    if (seen & bit)
        return false;
    seen |= bit;
    return true;
}

}

CartReply::CartReply(const QByteArray& body)
    : ShopXmlReader(body)
{
    countAnywhere(QStringLiteral("IsValid"), false);
    countAnywhere(QStringLiteral("CartId"), false);
    countAnywhere(QStringLiteral("Cart"), false);
}

// Accepts an element as the awaited token or page if it is a sibling of the chain's CartId. A
// serial of 0 means that the link has not been met. Other siblings may stand between, but a
// PurchaseURL before the HMAC has ended is not taken.
bool CartReply::follows(Chain& chain, const Element& element, const Element* parent)
{
    const int link = chain.reached;
    if (link < 1 || link > 2 || chain.serials[link] != 0 || !parent || parent->serial != chain.parent
        || element.name != QLatin1String(cartNames[link]))
        return false;
    chain.serials[link] = element.serial;
    return true;
}

void CartReply::elementStarted(Element& element, Element* parent, const QXmlStreamAttributes& /*attributes*/)
{
    ++m_depth;
    const QString& name = element.name;
    const quint64 parentSerial = parent ? parent->serial : 0;

    // The cart's id, token and page as the first reply names them.
    if (name == QLatin1String("CartId") && count(name) == 1) {
        m_idChain.parent = parentSerial;
        m_idChain.serials[0] = element.serial;
    } else if (follows(m_idChain, element, parent)) {
        element.keepsText = true;
    }

    if (name == QLatin1String("Cart") && m_cart == 0) {
        // m_cart keeps its serial after the element ends, so a later Cart is not taken for the
        // cart.
        m_cart = element.serial;
        m_cartOpen = true;
        m_cartDepth = m_depth;
        m_cartChain.parent = element.serial;
        element.role = Cart;
        return;
    }
    if (parent && parent->role == Cart) {
        if (name == QLatin1String("CartId") && m_cartChain.serials[0] == 0) {
            // The same CartId can start both chains, when the first one of the reply is a direct
            // child of the first Cart.
            m_cartChain.serials[0] = element.serial;
            element.keepsText = true;
        } else if (follows(m_cartChain, element, parent)) {
            element.keepsText = true;
        }
        if (name == QLatin1String("SubTotal") && m_subTotal == 0)
            m_subTotal = element.serial;
    }
    if (parent && parent->serial == m_subTotal) {
        if (name == QLatin1String("Amount") && firstOf(parent->seen, AmountSeen)) {
            m_subTotalAmountSerial = element.serial;
            element.keepsText = true;
        } else if (name == QLatin1String("CurrencyCode") && firstOf(parent->seen, CurrencySeen)) {
            m_subTotalCurrencySerial = element.serial;
            element.keepsText = true;
        }
    }

    // Items count at any depth inside the open cart. The size before the append is the index of
    // the new record, so the third item gets 2.
    if (m_cartOpen && m_depth > m_cartDepth && name == QLatin1String("CartItem")) {
        element.role = CartItem;
        element.record = m_items.size();
        m_items.append(CartItemRecord());
    } else if (parent && parent->role == CartItem) {
        cartItemChildStarted(element, *parent);
    } else if (parent && parent->role == ItemPrice) {
        if (name == QLatin1String("Amount") && firstOf(parent->seen, AmountSeen))
            element.role = ItemAmount;
        else if (name == QLatin1String("CurrencyCode") && firstOf(parent->seen, CurrencySeen))
            element.role = ItemCurrency;
        else
            return;
        element.record = parent->record;
        element.keepsText = true;
    }
}

// Gives the first ASIN, Quantity and Price of an item their roles; repeats and other children stay
// without one. The item's index is passed down so that the end of the element finds its record.
void CartReply::cartItemChildStarted(Element& element, Element& item)
{
    const QString& name = element.name;
    if (name == QLatin1String("ASIN") && firstOf(item.seen, AsinSeen))
        element.role = ItemAsin;
    else if (name == QLatin1String("Quantity") && firstOf(item.seen, QuantitySeen))
        element.role = ItemQuantity;
    else if (name == QLatin1String("Price") && firstOf(item.seen, PriceSeen))
        element.role = ItemPrice;
    else
        return;
    element.record = item.record;
    // A price is only a container: its text comes from the Amount and CurrencyCode below it.
    element.keepsText = element.role != ItemPrice;
}

void CartReply::elementEnded(Element& element, Element* /*parent*/)
{
    // Balances the increment at each start, on which the depth test for cart items rests.
    --m_depth;
    const quint64 serial = element.serial;
    if (serial == m_cart)
        m_cartOpen = false;

    // Moves a chain on only when the awaited link itself ends. The test of reached comes first, as
    // it is 3 after the last link and would index past the serials. found is also set for an empty
    // text, which tells an empty element from an absent one.
    auto ended = [serial, &element](Chain& chain, Text* texts[3]) {
        if (chain.reached > 2 || chain.serials[chain.reached] != serial)
            return;
        if (Text* text = texts[chain.reached]) {
            text->found = true;
            text->text = element.text;
        }
        ++chain.reached;
    };
    // The first chain has no place for the CartId text; it only needs its end to go on to the
    // HMAC.
    Text* idTexts[3] = { nullptr, &m_idHmac, &m_idUrl };
    ended(m_idChain, idTexts);
    Text* cartTexts[3] = { &m_cartId, &m_cartHmac, &m_cartUrl };
    ended(m_cartChain, cartTexts);

    if (serial == m_subTotalAmountSerial) {
        m_subTotalAmount.found = true;
        m_subTotalAmount.text = element.text;
    } else if (serial == m_subTotalCurrencySerial) {
        m_subTotalCurrency.found = true;
        m_subTotalCurrency.text = element.text;
    }

    switch (element.role) {
    case ItemAsin:
        m_items[element.record].asin = element.text;
        break;
    case ItemQuantity:
        m_items[element.record].quantity = element.text;
        break;
    case ItemAmount:
        m_items[element.record].amount = element.text;
        break;
    case ItemCurrency:
        m_items[element.record].currency = element.text;
        break;
    default:
        break;
    }
}
