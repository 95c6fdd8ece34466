#ifndef CARTREPLY_H
#define CARTREPLY_H

#include "shopxmlreader.h"

#include <QString>
#include <QVector>

// One item of a remote cart, its texts as the reply gives them.
struct CartItemRecord
{
    QString asin;
    QString quantity;
    QString amount;
    QString currency;
};

// The reply to a remote cart operation ("CartCreate", "CartAdd",
// "CartGet"), read into plain records. Elements go by their local name,
// wherever a prefix puts them.
class CartReply : public ShopXmlReader
{
public:
    // An element that a reply may lack, and its text.
    struct Text
    {
        bool found = false;
        QString text;
    };

    explicit CartReply(const QByteArray& body);

    // "IsValid", "CartId" and "Cart" are counted anywhere (count(),
    // firstText()).

    // After the first "CartId" anywhere: its next sibling "HMAC", and the
    // next sibling "PurchaseURL" after that.
    const Text& idHmac() const { return m_idHmac; }
    const Text& idUrl() const { return m_idUrl; }

    // Of the first "Cart": its first child "CartId" and the siblings
    // "HMAC" and "PurchaseURL" after it, as above.
    const Text& cartId() const { return m_cartId; }
    const Text& cartHmac() const { return m_cartHmac; }
    const Text& cartUrl() const { return m_cartUrl; }
    // The first child "Amount" and "CurrencyCode" of its first child "SubTotal".
    const Text& subTotalAmount() const { return m_subTotalAmount; }
    const Text& subTotalCurrency() const { return m_subTotalCurrency; }
    // Every "CartItem" below it, in document order.
    const QVector<CartItemRecord>& items() const { return m_items; }

protected:
    void elementStarted(Element& element, Element* parent, const QXmlStreamAttributes& attributes) override;
    void elementEnded(Element& element, Element* parent) override;

private:
    enum Role { Other, Cart, SubTotal, CartItem, ItemAsin, ItemQuantity, ItemPrice, ItemAmount, ItemCurrency };

    // A first child, then the next sibling of one name after it, then the
    // next of another name after that: the element each is, by serial.
    struct Chain
    {
        quint64 parent = 0;
        int reached = 0; // how many links have ended
        quint64 serials[3] = { 0, 0, 0 };
    };
    // Whether the element is the chain's next link after the first; it is
    // then taken as that link.
    static bool follows(Chain& chain, const Element& element, const Element* parent);
    void cartItemChildStarted(Element& element, Element& item);

    Chain m_idChain;
    Chain m_cartChain;
    quint64 m_cart = 0;
    bool m_cartOpen = false;
    int m_cartDepth = 0;
    int m_depth = 0;
    quint64 m_subTotal = 0;
    quint64 m_subTotalAmountSerial = 0;
    quint64 m_subTotalCurrencySerial = 0;
    Text m_idHmac;
    Text m_idUrl;
    Text m_cartId;
    Text m_cartHmac;
    Text m_cartUrl;
    Text m_subTotalAmount;
    Text m_subTotalCurrency;
    QVector<CartItemRecord> m_items;
};

#endif
