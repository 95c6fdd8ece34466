#include "views/shoppingcart.h"

#include "model/searchplugin.h"

#include <QTimer>

// PLACEHOLDER: the cart keeps nothing yet.

ShoppingCartListView::ShoppingCartListView(QWidget* parent) : QListView(parent) {}
void ShoppingCartListView::keyPressEvent(QKeyEvent* event) { QListView::keyPressEvent(event); }
void ShoppingCartListView::setIndex(QModelIndex newIndex) { index = newIndex; }

ShoppingCart::ShoppingCart(QList<SearchPlugin*> plugins, QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
    , timer(new QTimer(this))
{
    setObjectName(QStringLiteral("shoppingCart"));
    for (SearchPlugin* plugin : plugins)
        searchPlugins.append(plugin);
}

ShoppingCart::~ShoppingCart() = default;
void ShoppingCart::init(bool) {}
void ShoppingCart::addMedium(Medium*) {}
void ShoppingCart::resizeEvent(QResizeEvent* event) { VWidget::resizeEvent(event); }
void ShoppingCart::buy() {}
void ShoppingCart::resizeDelegate() {}
void ShoppingCart::startSearchBuyData(Medium*) {}
void ShoppingCart::foundBuyData(BuyData) {}
void ShoppingCart::calcSum() {}
void ShoppingCart::reloadView() {}
void ShoppingCart::reloadData() {}
void ShoppingCart::contextMenuRequested(QPoint) {}
void ShoppingCart::increaseQuantity(QModelIndex) {}
void ShoppingCart::increaseQuantity() {}
void ShoppingCart::decreaseQuantity(QModelIndex) {}
void ShoppingCart::decreaseQuantity() {}
void ShoppingCart::removeMedium(QModelIndex) {}
void ShoppingCart::removeMedium() {}
void ShoppingCart::removeMedium(Medium*) {}
void ShoppingCart::setOffer() {}
void ShoppingCart::optimizeBasket() {}
void ShoppingCart::setupUi() {}
BuyData ShoppingCart::selectBuyData(QList<BuyData>, Medium*) { return BuyData(); }
