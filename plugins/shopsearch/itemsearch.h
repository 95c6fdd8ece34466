#ifndef ITEMSEARCH_H
#define ITEMSEARCH_H

#include <QtCrypto>

#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>

// Builds the signed SOAP documents of the shop's web service and their HTTP
// header: item searches (items or the offers of an item) and the remote
// cart's CartCreate, CartAdd and CartGet. It does no I/O but reading the
// settings once.
class ItemSearch
{
public:
    ItemSearch(QString token, QString secret);
    ~ItemSearch();
    ItemSearch(const ItemSearch&) = delete;
    ItemSearch& operator=(const ItemSearch&) = delete;

    // Whether QCA offers "hmac(sha256)"; without it documents go unsigned.
    static bool checkQCA();
    // The credentials used when neither the caller nor the settings give any.
    static QString builtInAccessKey();
    static QString builtInSecret();
    // HMAC-SHA256 of message under key: 32 raw bytes; empty without a provider.
    static QByteArray hmacSha256(const QCA::SecureArray& key, const QByteArray& message);

    void setIndex(QString index);
    void setTitle(QString title);
    void setCreator(QString creator);
    void setManufacturer(QString manufacturer);
    void setEan(QString ean);
    void setKeyword(QString keyword);
    void setOfferMode(bool on);
    void setCartCreateMode(bool on);
    void setCartAddMode(QString cartId, QString hmac, bool on);
    void setCartGetMode(QString cartId, QString hmac, bool on);
    bool addItem(QString offerListingId, int quantity);

    bool isEmpty() const;
    QString getRequest(int page, QString timestamp);
    QNetworkRequest netRequest() const;

    // For tests: one change of the transfer timeout of every request header.
    // Defined only in the test build (VORMAK_TEST_HOOKS).
    static void setTransferTimeoutForTesting(int milliseconds);
    static int transferTimeout();
    // How long a request may take as a whole, however its reply trickles.
    static int deadline();
    // For tests: a shorter deadline for requests sent from now on; 0
    // restores the shipped one. Test build only.
    static void setDeadlineForTesting(int milliseconds);

private:
    QString kind() const;
    QString soapHeader(QString timestamp) const;
    QString soapFooter() const;
    QString signature(QString timestamp) const;
    static QString associateId(QString locale);
    QString prepareIndex() const;
    QString prepareTitle();
    QString prepareCreator();
    QString prepareManufacturer();
    QString prepareKeyword();

    // First: the secure arrays below need QCA from their construction to
    // their destruction.
    QCA::Initializer qcaInit{ QCA::Practical, 64 };
    QCA::SecureArray accessKey;
    QCA::SecureArray secretKey;
    QString localeKey;
    QString index;
    QStringList keywords;
    QString title;
    QString creator;
    QString manufacturer;
    QString ean;
    QMap<QString, int> items;
    bool offerMode = false;
    bool cartCreateMode = false;
    bool cartAddMode = false;
    bool cartGetMode = false;
    QString cartId;
    QString hmac;
};

#endif
