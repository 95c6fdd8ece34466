#include "purchase.h"
#include "networkerrortext.h"

#include "itemsearch.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "widgets/delegateshoppingcart.h"

#include <vnetworkaccessmanager.h>
#include <vopenfileexternal.h>
#include <vxmlguard.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

// The shop data of an offer: "<ASIN>…</ASIN><OfferListingId>…</OfferListingId>".
bool capture(const QString& pattern, const QString& shopData, QString& value)
{
    const QRegularExpression expression(pattern, QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = expression.match(shopData);
    if (!match.hasMatch())
        return false;
    value = match.captured(1);
    return true;
}

bool offerListingIdOf(const BuyData& offer, QString& id)
{
    return capture(QStringLiteral("<OfferListingId>(.*)<\\/OfferListingId>"), offer.shopData, id);
}

}

Purchase::Purchase(QList<BuyData> buyData, QMap<Medium*, int> quantities, QWidget* parent, QFlags<Qt::WindowType> f)
    : VWidget(parent, f)
    , buyData(buyData)
    , quantities(quantities)
    , errorStyle(QStringLiteral("color: #FF0000;"))
{
    for (const BuyData& offer : qAsConst(this->buyData))
        watched.insert(offer.medium, offer.medium);
    setupUi(this);
    model = new MediaModel(this);
    delegate = new DelegateShoppingCart(model, this);
    shoppingCart->setModel(model);
    shoppingCart->setModelColumn(0);
    shoppingCart->setItemDelegate(delegate);
    statusProgress->setMaximum(buyData.size());
    connect(buyButton, &QPushButton::clicked, this, &Purchase::buyButtonClicked);
    connect(cancelButton, &QPushButton::clicked, this, &Purchase::cancelButtonClicked);
}

Purchase::~Purchase()
{
    shoppingCart->setItemDelegate(nullptr);
    shoppingCart->setModel(nullptr);
    delete model;
    delete delegate;
}

VNetworkAccessManager* Purchase::newManager()
{
    auto* manager = new VNetworkAccessManager(this);
    manager->setDeadline(ItemSearch::deadline());
    return manager;
}

bool Purchase::mediaGone() const
{
    for (auto it = watched.constBegin(); it != watched.constEnd(); ++it) {
        if (it.key() && it.value().isNull())
            return true;
    }
    return false;
}

void Purchase::send(QNetworkAccessManager* manager, ItemSearch& builder)
{
    QNetworkRequest request = builder.netRequest();
    // A shop that never answers must not hold the window for ever.
    if (request.transferTimeout() <= 0)
        request.setTransferTimeout(ItemSearch::transferTimeout());
    const QString document = builder.getRequest(1, QString());
    emit logMsg(tr("Request:\n%1").arg(document));
    busy = true;
    manager->post(request, document.toUtf8());
}

bool Purchase::waitForReply()
{
    while (!failed && busy)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !failed;
}

bool Purchase::failStep(const QString& step)
{
    statusLabel->setText(step + tr(" - failed!"));
    statusLabel->setStyleSheet(errorStyle);
    return false;
}

bool Purchase::prepareShoppingCart()
{
    buyButton->setEnabled(false);
    setVisible(true);
    const QString step = tr("Preparing remote shopping card");
    statusLabel->setText(step);
    emit logMsg(step);

    ItemSearch builder{ QString(), QString() };
    if (!ItemSearch::checkQCA()) {
        emit error(tr("The signature can not be created due to missing crypting features!\n"
                      "Check your QCA2 installation (e.g. with qcatool2) and espacially the qca-ossl plugin."));
        return failStep(step);
    }

    auto* manager = newManager();
    connect(manager, &QNetworkAccessManager::finished, this, &Purchase::finishCartAdd);
    builder.setCartCreateMode(true);

    for (const BuyData& offer : qAsConst(buyData)) {
        QString id;
        if (!offerListingIdOf(offer, id))
            return failStep(step);
        const int quantity = quantities.value(offer.medium, 0);
        if (!builder.addItem(id, quantity)) {
            // The batch is full: send it; the cart exists from the first reply on.
            send(manager, builder);
            if (!waitForReply())
                return failStep(step);
            builder.setCartCreateMode(false);
            builder.setCartAddMode(cartId, hmac, true);
            if (!builder.addItem(id, quantity))
                return failStep(step);
        }
        statusProgress->setValue(statusProgress->value() + 1);
        QCoreApplication::processEvents();
    }

    send(manager, builder);
    if (!waitForReply())
        return failStep(step);
    delete manager;
    return true;
}

bool Purchase::readReply(QNetworkReply* reply, QDomDocument& document)
{
    if (!reply)
        return false;
    if (reply->error() != QNetworkReply::NoError) {
        if (VNetworkAccessManager::replyTooLarge(reply))
            emit error(tr("Could not convert data into an XML-DOM-Document.\n%1").arg(VXmlGuard::tooLargeText()));
        else
            httpRequestError(VNetworkAccessManager::replyError(reply));
        reply->deleteLater();
        return false;
    }
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    QString refused;
    const VXmlGuard::ParseResult parsed = VXmlGuard::parse(bytes, &document, true, &refused);
    if (parsed == VXmlGuard::Refused) {
        emit error(tr("Could not convert data into an XML-DOM-Document.\n%1").arg(refused));
        emit logMsg(VXmlGuard::excerpt(bytes));
        return false;
    }
    if (parsed != VXmlGuard::Parsed)
        return false;
    emit logMsg(VXmlGuard::excerpt(document.toString(1)));
    const QDomNodeList valid = document.elementsByTagName(QStringLiteral("IsValid"));
    return valid.count() == 1 && valid.at(0).toElement().text() == QLatin1String("True");
}

void Purchase::finishCartAdd(QNetworkReply* reply)
{
    emit logMsg(tr("Checking cart add"));
    QDomDocument document;
    if (!readReply(reply, document)) {
        failed = true;
        return;
    }
    // The cart's id, token and page come with the first reply; later batches
    // only have to be accepted.
    if (!cartId.isEmpty() && !hmac.isEmpty()) {
        busy = false;
        return;
    }
    const QDomNodeList ids = document.elementsByTagName(QStringLiteral("CartId"));
    if (ids.count() != 1) {
        failed = true;
        return;
    }
    const QDomElement idElement = ids.at(0).toElement();
    cartId = idElement.text();
    if (!cartId.isEmpty()) {
        const QDomElement hmacElement = idElement.nextSiblingElement(QStringLiteral("HMAC"));
        hmac = hmacElement.text();
        if (!hmac.isEmpty()) {
            purchaseUrl = hmacElement.nextSiblingElement(QStringLiteral("PurchaseURL")).text();
            if (!purchaseUrl.isEmpty()) {
                busy = false;
                return;
            }
        }
    }
    failed = true;
}

bool Purchase::checkShoppingCart()
{
    const QString step = tr("Checking remote shopping cart");
    statusLabel->setText(step);
    emit logMsg(step);
    statusProgress->setValue(0);

    auto* manager = newManager();
    connect(manager, &QNetworkAccessManager::finished, this, &Purchase::finishCartCheck);
    ItemSearch builder{ QString(), QString() };
    builder.setCartGetMode(cartId, hmac, true);
    send(manager, builder);
    if (!waitForReply())
        return failStep(step);
    delete manager;
    buyButton->setEnabled(true);
    return true;
}

bool Purchase::asinOf(const BuyData& offer, QString& asin)
{
    return capture(QStringLiteral("<ASIN>(.*)<\\/ASIN>"), offer.shopData, asin);
}

int Purchase::quantityOf(Medium* medium) const
{
    return quantities.value(originals.value(medium, medium), 0);
}

void Purchase::finishCartCheck(QNetworkReply* reply)
{
    emit logMsg(tr("checking cart"));
    QDomDocument document;
    if (!readReply(reply, document)) {
        failed = true;
        return;
    }
    // The cart that asked may have closed with the main window meanwhile;
    // its media went with it, and so does the purchase.
    if (mediaGone()) {
        failed = true;
        return;
    }
    const QDomNodeList carts = document.elementsByTagName(QStringLiteral("Cart"));
    if (carts.count() != 1) {
        failed = true;
        return;
    }
    const QDomElement cart = carts.at(0).toElement();
    const QDomElement idElement = cart.firstChildElement(QStringLiteral("CartId"));
    const QDomElement hmacElement = idElement.nextSiblingElement(QStringLiteral("HMAC"));
    const QDomElement urlElement = hmacElement.nextSiblingElement(QStringLiteral("PurchaseURL"));
    if (idElement.isNull() || idElement.text() != cartId || hmacElement.isNull() || hmacElement.text() != hmac
        || urlElement.isNull() || urlElement.text() != purchaseUrl) {
        failed = true;
        return;
    }

    const QDomElement subTotal = cart.firstChildElement(QStringLiteral("SubTotal"));
    const float total = subTotal.firstChildElement(QStringLiteral("Amount")).text().toFloat();
    totalLabel->setText(tr("Total: %1 %2 (without shipping)")
                            .arg(QString::number(double(total) / 100, 'g'),
                                 subTotal.firstChildElement(QStringLiteral("CurrencyCode")).text()));

    const QDomNodeList items = cart.elementsByTagName(QStringLiteral("CartItem"));
    statusProgress->setMaximum(items.count());
    QSet<QString> inCart;
    for (int i = 0; i < items.count(); ++i) {
        const QDomElement item = items.at(i).toElement();
        const QString asin = item.firstChildElement(QStringLiteral("ASIN")).text();
        inCart.insert(asin);

        int found = -1;
        for (int o = 0; o < buyData.size(); ++o) {
            QString offerAsin;
            if (!asinOf(buyData.at(o), offerAsin)) {
                emit error(QStringLiteral("customshopdata"));
                failed = true;
                return;
            }
            if (offerAsin == asin)
                found = o;
        }
        if (found < 0) {
            emit error(tr("Unknown item in cart (ASIN: %1)").arg(asin));
            failed = true;
            return;
        }
        BuyData offer = buyData.at(found);
        if (!offer.found) {
            emit error(QStringLiteral("in catalog"));
            failed = true;
            return;
        }
        const int quantity = item.firstChildElement(QStringLiteral("Quantity")).text().toInt(nullptr, 10);
        // A shop caps an item at its stock, so the offer's own quantity passes too.
        if (quantity != quantityOf(offer.medium) && quantity != offer.quantity) {
            emit error(QStringLiteral("quantity"));
            failed = true;
            return;
        }
        const QDomElement price = item.firstChildElement(QStringLiteral("Price"));
        const double actual = double(price.firstChildElement(QStringLiteral("Amount")).text().toFloat()) / 100;
        if (QString::number(actual, 'f', 2) != QString::number(double(offer.price), 'f', 2)) {
            emit error(tr("Wrong amount! (Actual: %1; Expected: %2)")
                           .arg(QString::number(actual, 'g'), QString::number(double(offer.price), 'g')));
            failed = true;
            return;
        }
        const QString currency = price.firstChildElement(QStringLiteral("CurrencyCode")).text();
        if (currency != offer.currency) {
            emit error(QStringLiteral("Wrong currency code (Actual: %1; Expected: %2)").arg(currency, offer.currency));
            failed = true;
            return;
        }

        if (offer.medium) {
            Medium* copy = offer.medium->copyMedium();
            originals.insert(copy, originals.value(offer.medium, offer.medium));
            const int asked = quantityOf(offer.medium);
            model->addMedium(copy);
            const QModelIndex index = model->indexFromMedium(copy);
            delegate->setQuantity(index, asked);
            offer.medium = copy;
            buyData[found] = offer;
            delegate->setBuyData(index, offer);
        }
        statusProgress->setValue(statusProgress->value() + 1);
        QCoreApplication::processEvents();
    }

    // A cart that silently lacks an offer must not pass as bought.
    for (const BuyData& offer : qAsConst(buyData)) {
        QString asin;
        if (!asinOf(offer, asin)) {
            emit error(QStringLiteral("customshopdata"));
            failed = true;
            return;
        }
        if (!inCart.contains(asin)) {
            emit error(tr("Item missing in cart (ASIN: %1)").arg(asin));
            failed = true;
            return;
        }
    }
    busy = false;
}

void Purchase::httpRequestError(QNetworkReply::NetworkError netErr)
{
    const QString text = networkErrorText(netErr);
    emit logMsg(tr("Request error\n%1.").arg(text));
}

void Purchase::buyButtonClicked()
{
    // The page comes from the shop's reply: only a web page over TLS is
    // handed to the desktop, never a local file or another scheme.
    const QUrl url(purchaseUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        emit error(tr("Refused to open the purchase page %1").arg(purchaseUrl));
        return;
    }
    purchased = VOpenFileExternal::openFile(purchaseUrl, QString(), this);
}

bool Purchase::checkoutClicked()
{
    forever {
        if (cancelled) {
            close();
            return false;
        }
        if (purchased) {
            close();
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void Purchase::cancelButtonClicked()
{
    cancelled = true;
    close();
}

void Purchase::closeEvent(QCloseEvent* event)
{
    if (!purchased)
        cancelled = true;
    VWidget::closeEvent(event);
}
