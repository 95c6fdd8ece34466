#include "itemsearch.h"

// PLACEHOLDER until the request builder is written: documents are empty.

namespace {
int timeoutMs = 60000;
}

ItemSearch::ItemSearch(QString token, QString secret)
    : accessKey(token.toUtf8())
    , secretKey(secret.toUtf8())
{
}

ItemSearch::~ItemSearch()
{
    accessKey.clear();
    secretKey.clear();
}

bool ItemSearch::checkQCA() { return QCA::isSupported("hmac(sha256)"); }
QByteArray ItemSearch::hmacSha256(const QCA::SecureArray&, const QByteArray&) { return QByteArray(); }
void ItemSearch::setIndex(QString value) { index = value; }
void ItemSearch::setTitle(QString value) { title = value; }
void ItemSearch::setCreator(QString value) { creator = value; }
void ItemSearch::setManufacturer(QString value) { manufacturer = value; }
void ItemSearch::setEan(QString value) { ean = value; }
void ItemSearch::setKeyword(QString keyword) { if (!keyword.isEmpty()) keywords << keyword; }
void ItemSearch::setOfferMode(bool on) { offerMode = on; }
void ItemSearch::setCartCreateMode(bool on) { cartCreateMode = on; }
void ItemSearch::setCartAddMode(QString id, QString token, bool on) { cartId = id; hmac = token; cartAddMode = on; }
void ItemSearch::setCartGetMode(QString id, QString token, bool on) { cartId = id; hmac = token; cartGetMode = on; }
bool ItemSearch::addItem(QString, int) { return false; }
bool ItemSearch::isEmpty() const { return true; }
QString ItemSearch::getRequest(int, QString) { return QString(); }
QNetworkRequest ItemSearch::netRequest() const { return QNetworkRequest(); }
void ItemSearch::setTransferTimeoutForTesting(int milliseconds) { timeoutMs = milliseconds; }
int ItemSearch::transferTimeout() { return timeoutMs; }
QString ItemSearch::kind() const { return QString(); }
QString ItemSearch::soapHeader(QString) const { return QString(); }
QString ItemSearch::soapFooter() const { return QString(); }
QString ItemSearch::signature(QString) const { return QString(); }
QString ItemSearch::associateId(QString) { return QString(); }
QString ItemSearch::prepareIndex() const { return QString(); }
QString ItemSearch::prepareTitle() { return QString(); }
QString ItemSearch::prepareCreator() { return QString(); }
QString ItemSearch::prepareManufacturer() { return QString(); }
QString ItemSearch::prepareKeyword() { return QString(); }
