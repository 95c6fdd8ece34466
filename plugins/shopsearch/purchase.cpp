/*
 * Drives a remote shopping cart through three steps built from queued calls: a request goes out,
 * its reply is read in slices, and a handler keeps or compares what it found. The first step
 * leaves cartId, hmac and purchaseUrl behind; the second needs them for its request and its
 * comparison, and the Buy button opens that page. Success and failure of a step meet in endStep(),
 * which queues the next step when start() began the run. The member step names what is running and
 * goes back to NoStep before the outcome is told.
 */
#include "purchase.h"
#include "networkerrortext.h"

#include "cartreply.h"
#include "itemsearch.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "widgets/delegateshoppingcart.h"

#include <vnetworkaccessmanager.h>
#include <vopenfileexternal.h>
#include <vxmlguard.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

// Short enough that the window stays smooth between slices.
const int sliceMs = 10;

// The shop data of an offer: "<ASIN>…</ASIN><OfferListingId>…</OfferListingId>".
bool capture(const QString& pattern, const QString& shopData, QString& value)
{
    // The dot also matches line breaks, so a value may span lines. The group is greedy and runs to
    // the last closing tag in the data. Without a match the caller's value stays as it was.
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
    // Must happen before any medium is replaced by a copy: the key keeps the address as given,
    // while the QPointer turns null once that medium is deleted.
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
    // The view lets go of both objects before they are deleted, so it holds no pointers to them
    // while the rest of the window is torn down.
    shoppingCart->setItemDelegate(nullptr);
    shoppingCart->setModel(nullptr);
    delete model;
    delete delegate;
}

VNetworkAccessManager* Purchase::newManager()
{
    // Owned by the window, so a manager left over from a failed step goes with the window at the
    // latest.
    auto* made = new VNetworkAccessManager(this);
    made->setDeadline(ItemSearch::deadline());
    return made;
}

bool Purchase::mediaGone() const
{
    // A null key is an offer that came without a medium. Only a key that is set while its QPointer
    // is null means a deleted one.
    for (auto it = watched.constBegin(); it != watched.constEnd(); ++it) {
        if (it.key() && it.value().isNull())
            return true;
    }
    return false;
}

void Purchase::send()
{
    QNetworkRequest request = builder->netRequest();
    // A shop that never answers must not hold the window for ever.
    if (request.transferTimeout() <= 0)
        request.setTransferTimeout(ItemSearch::transferTimeout());
    const QString document = builder->getRequest(1, QString());
    emit logMsg(tr("Request:\n%1").arg(document));
    manager->post(request, document.toUtf8());
}

void Purchase::failStep()
{
    // The step is remembered for endStep() and cleared first, so that receivers of stepEnded()
    // find no step running.
    const Step failed = step;
    step = NoStep;
    statusLabel->setText(stepText + tr(" - failed!"));
    statusLabel->setStyleSheet(errorStyle);
    endStep(failed, false);
}

void Purchase::endStep(Step ended, bool succeeded)
{
    // The next step, or the end, from the event loop: a receiver of
    // stepEnded() may close or delete the window.
    if (chained) {
        if (succeeded && ended == Preparing) {
            QTimer::singleShot(0, this, &Purchase::checkShoppingCart);
        } else if (succeeded && ended == Checking) {
            QTimer::singleShot(0, this, &Purchase::checkoutClicked);
        } else {
            // A failed step or the last one ends the chain. Only a success of WaitingForBuyer
            // counts as bought: a failed check, for example, gives finished(false) and
            // checkoutClicked() is not called.
            chained = false;
            const bool bought = succeeded && ended == WaitingForBuyer;
            QTimer::singleShot(0, this, [this, bought] { emit finished(bought); });
        }
    }
    // Comes last because a receiver may delete the window. The calls queued above have the window
    // as their context, so Qt drops them if it is gone.
    emit stepEnded(succeeded);
}

void Purchase::start()
{
    // Without this flag endStep() only reports, and the caller has to start each following step.
    chained = true;
    prepareShoppingCart();
}

void Purchase::prepareShoppingCart()
{
    step = Preparing;
    // Stays off until checkItems() has passed the whole cart, so an unchecked cart can't be
    // bought.
    buyButton->setEnabled(false);
    setVisible(true);
    stepText = tr("Preparing remote shopping card");
    statusLabel->setText(stepText);
    emit logMsg(stepText);

    builder = std::make_unique<ItemSearch>(QString(), QString());
    if (!ItemSearch::checkQCA()) {
        emit error(tr("The signature can not be created due to missing crypting features!\n"
                      "Check your QCA2 installation (e.g. with qcatool2) and espacially the qca-ossl plugin."));
        failStep();
        return;
    }

    manager = newManager();
    connect(manager, &QNetworkAccessManager::finished, this, &Purchase::finishCartAdd);
    builder->setCartCreateMode(true);
    nextOffer = 0;
    fillBatch();
}

void Purchase::fillBatch()
{
    // nextOffer is a member because the loop stops at a full batch and resumes after the reply. If
    // the builder took ten of twelve offers, nextOffer would stay at 10, cartAdded() would add
    // that offer and move on to 11, and this loop would add the last one.
    for (; nextOffer < buyData.size(); ++nextOffer) {
        const BuyData& offer = buyData.at(nextOffer);
        QString id;
        if (!offerListingIdOf(offer, id)) {
            failStep();
            return;
        }
        if (!builder->addItem(id, quantities.value(offer.medium, 0))) {
            // The batch is full: it goes now, and this offer opens the next
            // one once the reply named the cart.
            lastBatch = false;
            send();
            return;
        }
        statusProgress->setValue(statusProgress->value() + 1);
    }
    // Tells cartAdded() that the next accepted reply completes the cart.
    lastBatch = true;
    send();
}

void Purchase::readReply(QNetworkReply* reply, ReplyRead then)
{
    if (!reply) {
        failStep();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        if (VNetworkAccessManager::replyTooLarge(reply))
            emit error(tr("Could not convert data into an XML-DOM-Document.\n%1").arg(VXmlGuard::tooLargeText()));
        else
            httpRequestError(VNetworkAccessManager::replyError(reply));
        reply->deleteLater();
        failStep();
        return;
    }
    // The body is copied out before the reply is released, so the slices no longer depend on the
    // reply. The shared pointer in each queued call keeps the half-read records alive between
    // slices.
    const auto reading = std::make_shared<CartReply>(reply->readAll());
    reply->deleteLater();
    QTimer::singleShot(0, this, [this, reading, then] { readSlice(reading, then); });
}

void Purchase::readSlice(const std::shared_ptr<CartReply>& reading, ReplyRead then)
{
    // False means that the time ran out before the document ended; the same reading goes back into
    // the queue with its handler.
    if (!reading->read(sliceMs)) {
        QTimer::singleShot(0, this, [this, reading, then] { readSlice(reading, then); });
        return;
    }
    if (reading->result() == ShopXmlReader::Refused) {
        emit error(tr("Could not convert data into an XML-DOM-Document.\n%1").arg(reading->message()));
        emit logMsg(VXmlGuard::excerpt(reading->body()));
        failStep();
        return;
    }
    if (reading->result() != ShopXmlReader::Read) {
        failStep();
        return;
    }
    emit logMsg(VXmlGuard::excerpt(reading->body()));
    const QString valid = QStringLiteral("IsValid");
    // None or two of these elements fail the step just as a "False" does.
    if (reading->count(valid) != 1 || reading->firstText(valid) != QLatin1String("True")) {
        failStep();
        return;
    }
    (this->*then)(reading);
}

void Purchase::finishCartAdd(QNetworkReply* reply)
{
    emit logMsg(tr("Checking cart add"));
    readReply(reply, &Purchase::cartAdded);
}

void Purchase::cartAdded(const std::shared_ptr<CartReply>& reading)
{
    // The cart's id, token and page come with the first reply; later batches
    // only have to be accepted.
    if (cartId.isEmpty() || hmac.isEmpty()) {
        // The names are taken from the first reply only if it has exactly one cart id. All three
        // must end up filled, since the later requests need id and token, and the Buy button needs
        // the page.
        if (reading->count(QStringLiteral("CartId")) != 1) {
            failStep();
            return;
        }
        cartId = reading->firstText(QStringLiteral("CartId"));
        if (!cartId.isEmpty())
            hmac = reading->idHmac().text;
        if (!cartId.isEmpty() && !hmac.isEmpty())
            purchaseUrl = reading->idUrl().text;
        if (cartId.isEmpty() || hmac.isEmpty() || purchaseUrl.isEmpty()) {
            failStep();
            return;
        }
    }
    if (lastBatch) {
        // This runs from a queued slice and not from the manager's own finished() signal, so the
        // manager is not deleted in the middle of its own call.
        delete manager;
        manager = nullptr;
        builder.reset();
        step = NoStep;
        endStep(Preparing, true);
        return;
    }
    // The cart exists from here on, so further batches name it by id and token instead of creating
    // another one.
    builder->setCartCreateMode(false);
    builder->setCartAddMode(cartId, hmac, true);
    const BuyData& offer = buyData.at(nextOffer);
    QString id;
    // The result needs no check: fillBatch() already read this offer's id before the builder
    // turned the offer down.
    offerListingIdOf(offer, id);
    // Adding the offer here makes each round trip either move nextOffer on or fail. Left to
    // fillBatch(), an offer the builder keeps turning down would send batch after batch without
    // end.
    if (!builder->addItem(id, quantities.value(offer.medium, 0))) {
        failStep();
        return;
    }
    statusProgress->setValue(statusProgress->value() + 1);
    ++nextOffer;
    fillBatch();
}

void Purchase::checkShoppingCart()
{
    step = Checking;
    stepText = tr("Checking remote shopping cart");
    statusLabel->setText(stepText);
    emit logMsg(stepText);
    statusProgress->setValue(0);

    manager = newManager();
    connect(manager, &QNetworkAccessManager::finished, this, &Purchase::finishCartCheck);
    builder = std::make_unique<ItemSearch>(QString(), QString());
    // Needs the id and token that cartAdded() stored, so the first step must have succeeded
    // before.
    builder->setCartGetMode(cartId, hmac, true);
    send();
}

bool Purchase::asinOf(const BuyData& offer, QString& asin)
{
    return capture(QStringLiteral("<ASIN>(.*)<\\/ASIN>"), offer.shopData, asin);
}

int Purchase::quantityOf(Medium* medium) const
{
    // A copy is first traced back to the medium the caller passed in, as quantities is keyed by
    // those. A medium that isn't a copy stands for itself, and an unknown one gives 0.
    return quantities.value(originals.value(medium, medium), 0);
}

void Purchase::finishCartCheck(QNetworkReply* reply)
{
    emit logMsg(tr("checking cart"));
    readReply(reply, &Purchase::cartRead);
}

void Purchase::cartRead(const std::shared_ptr<CartReply>& reading)
{
    // The cart that asked may have closed with the main window meanwhile;
    // its media went with it, and so does the purchase.
    if (mediaGone() || reading->count(QStringLiteral("Cart")) != 1) {
        failStep();
        return;
    }
    const CartReply::Text& id = reading->cartId();
    const CartReply::Text& token = reading->cartHmac();
    const CartReply::Text& page = reading->cartUrl();
    // All three must equal what the first step stored; otherwise the items and total shown would
    // belong to another cart than the page the user is sent to.
    if (!id.found || id.text != cartId || !token.found || token.text != hmac || !page.found
        || page.text != purchaseUrl) {
        failStep();
        return;
    }

    // The amount comes in hundredths: "4590" becomes 45.9 and is shown that way, since the 'g'
    // format drops trailing zeros. Text that isn't a number gives 0.
    const float total = reading->subTotalAmount().text.toFloat();
    totalLabel->setText(tr("Total: %1 %2 (without shipping)")
                            .arg(QString::number(double(total) / 100, 'g'), reading->subTotalCurrency().text));
    statusProgress->setMaximum(reading->items().size());
    inCart.clear();
    nextCartItem = 0;
    checkItems(reading);
}

void Purchase::checkItems(const std::shared_ptr<CartReply>& reading)
{
    // Asked again in each slice, because the event loop ran in between and media may have been
    // deleted there.
    if (mediaGone()) {
        failStep();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const QVector<CartItemRecord>& items = reading->items();
    while (nextCartItem < items.size()) {
        // The time is looked at only between items, and nextCartItem keeps the place for the next
        // slice.
        if (clock.elapsed() >= sliceMs) {
            QTimer::singleShot(0, this, [this, reading] { checkItems(reading); });
            return;
        }
        const CartItemRecord& item = items.at(nextCartItem++);
        inCart.insert(item.asin);

        int found = -1;
        // Runs through all offers without stopping at a match, so of two offers with the same ASIN
        // the later one is taken, and an offer without an ASIN fails the check wherever it stands.
        for (int o = 0; o < buyData.size(); ++o) {
            QString offerAsin;
            if (!asinOf(buyData.at(o), offerAsin)) {
                emit error(QStringLiteral("customshopdata"));
                failStep();
                return;
            }
            if (offerAsin == item.asin)
                found = o;
        }
        if (found < 0) {
            emit error(tr("Unknown item in cart (ASIN: %1)").arg(item.asin));
            failStep();
            return;
        }
        BuyData offer = buyData.at(found);
        if (!offer.found) {
            emit error(QStringLiteral("in catalog"));
            failStep();
            return;
        }
        // Text that isn't a number becomes 0. With 3 asked and an offer quantity of 2, a cart
        // quantity of 3 or 2 passes and 1 fails.
        const int quantity = item.quantity.toInt(nullptr, 10);
        // A shop caps an item at its stock, so the offer's own quantity passes too.
        if (quantity != quantityOf(offer.medium) && quantity != offer.quantity) {
            emit error(QStringLiteral("quantity"));
            failStep();
            return;
        }
        // Both prices are compared as text with two decimals, because the float values carry
        // rounding noise: "1299" and a price of 12.99 both become "12.99".
        const double actual = double(item.amount.toFloat()) / 100;
        if (QString::number(actual, 'f', 2) != QString::number(double(offer.price), 'f', 2)) {
            emit error(tr("Wrong amount! (Actual: %1; Expected: %2)")
                           .arg(QString::number(actual, 'g'), QString::number(double(offer.price), 'g')));
            failStep();
            return;
        }
        if (item.currency != offer.currency) {
            emit error(QStringLiteral("Wrong currency code (Actual: %1; Expected: %2)").arg(item.currency, offer.currency));
            failStep();
            return;
        }

        if (offer.medium) {
            Medium* copy = offer.medium->copyMedium();
            // Always maps to the caller's medium, even when the offer already holds a copy because
            // its ASIN came up twice in the cart. quantityOf() follows a single link and would
            // otherwise find 0.
            originals.insert(copy, originals.value(offer.medium, offer.medium));
            const int asked = quantityOf(offer.medium);
            // The medium has to be in the model before it has an index, and the delegate stores
            // quantity and offer by that index.
            model->addMedium(copy);
            const QModelIndex index = model->indexFromMedium(copy);
            delegate->setQuantity(index, asked);
            offer.medium = copy;
            // offer is a local copy, so the new medium must be written back for later items and
            // for quantityOf().
            buyData[found] = offer;
            delegate->setBuyData(index, offer);
        }
        statusProgress->setValue(statusProgress->value() + 1);
    }

    // A cart that silently lacks an offer must not pass as bought.
    for (const BuyData& offer : qAsConst(buyData)) {
        QString asin;
        if (!asinOf(offer, asin)) {
            emit error(QStringLiteral("customshopdata"));
            failStep();
            return;
        }
        if (!inCart.contains(asin)) {
            emit error(tr("Item missing in cart (ASIN: %1)").arg(asin));
            failStep();
            return;
        }
    }
    delete manager;
    manager = nullptr;
    builder.reset();
    buyButton->setEnabled(true);
    step = NoStep;
    endStep(Checking, true);
}

void Purchase::httpRequestError(QNetworkReply::NetworkError netErr)
{
    // Only logs; readReply() fails the step afterwards.
    const QString text = networkErrorText(netErr);
    emit logMsg(tr("Request error\n%1.").arg(text));
}

void Purchase::buyButtonClicked()
{
    // The page comes from the shop's reply: only a web page over TLS is
    // handed to the desktop, never a local file or another scheme.
    const QUrl url(purchaseUrl, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // A refusal leaves purchased and the step alone, so the window stays open and the user can
        // still cancel.
        emit error(tr("Refused to open the purchase page %1").arg(purchaseUrl));
        return;
    }
    // If the page could not be opened, settleCheckout() finds nothing to settle and the step goes
    // on waiting.
    purchased = VOpenFileExternal::openFile(purchaseUrl, QString(), this);
    settleCheckout();
}

void Purchase::checkoutClicked()
{
    // The user may have pressed a button before this queued call ran. The flags hold that answer,
    // so it is settled at once.
    step = WaitingForBuyer;
    settleCheckout();
}

// The user's word ends the last step: the page opened, or the window
// cancelled or closed, also before this step began.
void Purchase::settleCheckout()
{
    if (step != WaitingForBuyer || (!cancelled && !purchased))
        return;
    const bool bought = !cancelled;
    // Cleared before close(), whose closeEvent() calls this method again; that inner call then
    // returns at the first test and the step ends only once.
    step = NoStep;
    close();
    endStep(WaitingForBuyer, bought);
}

void Purchase::cancelButtonClicked()
{
    cancelled = true;
    close();
}

void Purchase::closeEvent(QCloseEvent* event)
{
    // Closing the window without having opened the page counts as cancelling. The close after a
    // purchase must not, so purchased is asked first.
    if (!purchased)
        cancelled = true;
    VWidget::closeEvent(event);
    settleCheckout();
}
