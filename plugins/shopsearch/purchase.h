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
#include <QString>

class DelegateShoppingCart;
class ItemSearch;
class MediaModel;
class Medium;
class QCloseEvent;
class QDomDocument;
class QNetworkAccessManager;
class VNetworkAccessManager;

// The window that buys the chosen offers at the shop: it fills the shop's
// remote cart, reads the cart back and checks it against the offers, and
// hands the cart's purchase page to the browser when the user buys. Each
// step waits for its replies by running the event loop, so the steps are
// plain calls that return whether they succeeded.
class Purchase : public VWidget, public Ui::Purchase
{
    Q_OBJECT
public:
    Purchase(QList<BuyData> buyData, QMap<Medium*, int> quantities, QWidget* parent = nullptr,
             QFlags<Qt::WindowType> f = QFlags<Qt::WindowType>());
    ~Purchase() override;

    bool prepareShoppingCart();
    bool checkShoppingCart();
    bool checkoutClicked();

signals:
    void logMsg(QString msg);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void finishCartAdd(QNetworkReply* reply);
    void finishCartCheck(QNetworkReply* reply);
    void buyButtonClicked();
    void cancelButtonClicked();
    void httpRequestError(QNetworkReply::NetworkError netErr);

private:
    VNetworkAccessManager* newManager();
    // Whether a medium of the offers was deleted since the window opened.
    bool mediaGone() const;
    void send(QNetworkAccessManager* manager, ItemSearch& builder);
    // Sleeps in the event loop until the reply under way was handled.
    bool waitForReply();
    bool failStep(const QString& step);
    // A reply that arrived, is XML and says "IsValid" once with "True"; the
    // reply is released in every case.
    bool readReply(QNetworkReply* reply, QDomDocument& document);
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
    bool busy = false;
    bool failed = false;
    bool purchased = false;
    bool cancelled = false;
    MediaModel* model = nullptr;
    DelegateShoppingCart* delegate = nullptr;
    QString errorStyle;
    QHash<Medium*, Medium*> originals; // copy -> the medium it was made from
    QHash<Medium*, QPointer<Medium>> watched; // the offers' media as given
};

#endif
