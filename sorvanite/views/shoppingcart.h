#ifndef SHOPPINGCART_H
#define SHOPPINGCART_H

#include "model/buydata.h"

#include <vwidget.h>

#include <QList>
#include <QListView>
#include <QMap>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>

class DelegateShoppingCart;
class MediaModel;
class Medium;
class QAction;
class QDockWidget;
class QLabel;
class QTimer;
class SearchPlugin;
class VPushButton;

// The list of the cart: remembers the last clicked row, on which the keys act.
class ShoppingCartListView : public QListView
{
    Q_OBJECT
public:
    explicit ShoppingCartListView(QWidget* parent = nullptr);

signals:
    void increase(QModelIndex index);
    void decrease(QModelIndex index);
    void remove(QModelIndex index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void setIndex(QModelIndex index);

private:
    // Persistent: once its row leaves the cart the keys fall back to the list.
    QPersistentModelIndex index;
};

// The shopping-cart dock: copies of media with wanted quantities, the offers
// of the search plug-ins, one chosen offer per medium, and the purchase.
class ShoppingCart : public VWidget
{
    Q_OBJECT
public:
    explicit ShoppingCart(QList<SearchPlugin*> searchPlugins, QWidget* parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~ShoppingCart() override;

    void init(bool hideDock);
    // Wide enough for a card and the total line, also while the cart is
    // still empty: the dock opens and floats at this width.
    QSize sizeHint() const override;

public slots:
    void addMedium(Medium* medium);

protected:
    // The window's restored layout or the view menu may show the dock before
    // the first medium: the cart then builds its inside, buttons and all.
    void showEvent(QShowEvent* event) override;

protected slots:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void buy();
    void resizeDelegate();
    void startSearchBuyData(Medium* medium);
    void foundBuyData(BuyData data);
    void calcSum();
    void reloadView();
    void reloadData();
    void contextMenuRequested(QPoint pos);
    void increaseQuantity(QModelIndex newIndex);
    void increaseQuantity();
    void decreaseQuantity(QModelIndex newIndex);
    void decreaseQuantity();
    void removeMedium(QModelIndex newIndex);
    void removeMedium();
    void removeMedium(Medium* medium);
    void setOffer();
    void optimizeBasket();

private:
    void setupUi();
    Medium* actOn(QModelIndex newIndex);
    BuyData selectBuyData(QList<BuyData> offers, Medium* medium);
    // False for a null shop and for one that has been unloaded.
    bool shopAvailable(SearchPlugin* shop) const;
    // Buy is there for a cart with media while no purchase runs.
    void enableBuy();

    ShoppingCartListView* view = nullptr;
    MediaModel* model = nullptr;
    DelegateShoppingCart* delegate = nullptr;
    QTimer* timer = nullptr;
    QAction* viewAction = nullptr;
    // A plug-in can be unloaded while the cart lives.
    QList<QPointer<SearchPlugin>> searchPlugins;
    QLabel* sumLabel = nullptr;
    VPushButton* buyButton = nullptr;
    bool purchasing = false;
    VPushButton* reloadButton = nullptr;
    QModelIndex currentIndex;
    QMap<Medium*, int> quantities;
    QMultiMap<Medium*, BuyData> offers;
    QMap<Medium*, SearchPlugin*> shopChoices;
    QMap<Medium*, BuyData> offerChoices;
    float usedBorder = 0.3f;
    float minUsedBorder = 0.8f;
    QDockWidget* dock = nullptr;
    // Removed and bought copies: a shop may still answer for them, so they
    // live as long as the cart.
    QList<Medium*> released;
};

#endif
