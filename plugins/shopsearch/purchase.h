#ifndef PURCHASE_H
#define PURCHASE_H

#include "ui_purchase.h"

#include "model/buydata.h"

#include <vwidget.h>

#include <QHash>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class CartReply;
class DelegateShoppingCart;
class ItemSearch;
class MediaModel;
class Medium;
class QCloseEvent;
class VNetworkAccessManager;

// The window that buys the chosen offers at the shop: it fills the shop's
// remote cart, reads the cart back and checks it against the offers, and
// hands the cart's purchase page to the browser when the user buys. Its
// steps go on from the event loop, as the replies come in and the user
// presses a button: a step's call only starts it, and stepEnded() tells how
// it ended. Replies are read into plain records a slice at a time.
class Purchase : public VWidget, public Ui::Purchase
{
    Q_OBJECT
public:
    Purchase(QList<BuyData> buyData, QMap<Medium*, int> quantities, QWidget* parent = nullptr,
             QFlags<Qt::WindowType> f = QFlags<Qt::WindowType>());
    ~Purchase() override;

    // The three steps in order, each once the one before succeeded;
    // finished() tells whether the user bought.
    void start();

    // The steps one at a time: fill the remote cart, check it, wait for the
    // user to buy or cancel.
    void prepareShoppingCart();
    void checkShoppingCart();
    void checkoutClicked();

signals:
    void logMsg(QString msg);
    void stepEnded(bool succeeded);
    void finished(bool purchased);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void finishCartAdd(QNetworkReply* reply);
    void finishCartCheck(QNetworkReply* reply);
    void buyButtonClicked();
    void cancelButtonClicked();
    void httpRequestError(QNetworkReply::NetworkError netErr);

private:
    enum Step { NoStep, Preparing, Checking, WaitingForBuyer };
    using ReplyRead = void (Purchase::*)(const std::shared_ptr<CartReply>&);

    VNetworkAccessManager* newManager();
    // Whether a medium of the offers was deleted since the window opened.
    bool mediaGone() const;
    // Posts the builder's document on the step's manager.
    void send();
    // A reply that arrived, is XML and says "IsValid" once with "True" goes
    // on to `then`; any other fails the step. The reply is released in every
    // case.
    void readReply(QNetworkReply* reply, ReplyRead then);
    void readSlice(const std::shared_ptr<CartReply>& reading, ReplyRead then);
    // Step 1: offers into batches of the builder, a batch sent when full.
    void fillBatch();
    void cartAdded(const std::shared_ptr<CartReply>& reading);
    // Step 2: the cart's names and total, then its items a slice at a time.
    void cartRead(const std::shared_ptr<CartReply>& reading);
    void checkItems(const std::shared_ptr<CartReply>& reading);
    void settleCheckout();
    void failStep();
    void endStep(Step ended, bool succeeded);
    // The ASIN the shop data of an offer names; false when it names none.
    static bool asinOf(const BuyData& offer, QString& asin);
    // The quantity asked for the medium of an offer, also after the offer's
    // medium was replaced by the window's own copy.
    int quantityOf(Medium* medium) const;

    QList<BuyData> buyData;
    QMap<Medium*, int> quantities;
    QString cartId;
    QString hmac;
    QString purchaseUrl;
    bool purchased = false;
    bool cancelled = false;
    Step step = NoStep;
    QString stepText;
    bool chained = false;
    // The running step's request builder and network manager.
    std::unique_ptr<ItemSearch> builder;
    VNetworkAccessManager* manager = nullptr;
    int nextOffer = 0;    // step 1: the offer that goes into a batch next
    bool lastBatch = false;
    int nextCartItem = 0; // step 2: the cart item checked next
    QSet<QString> inCart;
    MediaModel* model = nullptr;
    DelegateShoppingCart* delegate = nullptr;
    QString errorStyle;
    QHash<Medium*, Medium*> originals; // copy -> the medium it was made from
    QHash<Medium*, QPointer<Medium>> watched; // the offers' media as given
};

#endif
