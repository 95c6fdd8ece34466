/*
 * Keeps a cart of media copies and works out which shop should supply them. addMedium() puts a
 * copy into the model and asks the shops for offers, which come back through foundBuyData() into
 * one map from medium to offers. New offers, changed quantities and picks in the context menu lead
 * to optimizeBasket(), which cleans that map, chooses through selectBuyData(), hands the result to
 * the delegate and renews the view. The delegate then holds the current choice, from which
 * calcSum() takes the total and buy() the purchases. Shop calls, the menu and the dialog can run
 * the event loop, so the cart, its rows and the shops may have changed when they return.
 */
#include "views/shoppingcart.h"

#include "model/currentuser.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "model/searchplugin.h"
#include "views/insertmanualmedia.h"
#include "widgets/delegateshoppingcart.h"

#include <vpushbutton.h>

#include <QAction>
#include <QCursor>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The shops of a map by their number of offers, highest first; equal numbers
// keep the key order, so that no shop drops out of the ranking.
QList<SearchPlugin*> rankShops(const QMultiMap<SearchPlugin*, BuyData>& offersByShop)
{
    // The keys are pointers, so shops with equal numbers are ordered by address, not by name or by
    // the order of loading.
    QList<SearchPlugin*> shops = offersByShop.uniqueKeys();
    std::stable_sort(shops.begin(), shops.end(), [&offersByShop](SearchPlugin* left, SearchPlugin* right) {
        return offersByShop.count(left) > offersByShop.count(right);
    });
    return shops;
}

// Writes two decimals and a point whatever the locale, so 12.5 becomes "12.50". The menu builds
// action names from this text and setOffer() parses them with a pattern that wants exactly two
// digits after the separator, so both must change together.
QString priceText(float price)
{
    return QString::number(double(price), 'f', 2);
}

}

ShoppingCartListView::ShoppingCartListView(QWidget* parent)
    : QListView(parent)
{
    connect(this, &QAbstractItemView::clicked, this, &ShoppingCartListView::setIndex);
}

// The keys act on the row last clicked, which setIndex() keeps, not on the view's own current
// index. Before any click they go to QListView like other keys.
void ShoppingCartListView::keyPressEvent(QKeyEvent* event)
{
    if (index.isValid()) {
        switch (event->key()) {
        case Qt::Key_Plus:
            emit increase(index);
            return;
        case Qt::Key_Minus:
            emit decrease(index);
            return;
        case Qt::Key_Delete:
            emit remove(index);
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

void ShoppingCartListView::setIndex(QModelIndex newIndex)
{
    index = newIndex;
}

ShoppingCart::ShoppingCart(QList<SearchPlugin*> plugins, QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
    , timer(new QTimer(this))
{
    setObjectName(QStringLiteral("shoppingCart"));
    // One pending resize at a time: a burst of resizes repaints the cards once.
    timer->setSingleShot(true);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &ShoppingCart::resizeDelegate);
    for (SearchPlugin* plugin : plugins) {
        if (!plugin)
            continue;
        searchPlugins.append(plugin);
        // This form of connect is matched by text at run time: renaming the signal, the slot or
        // the type in only one place still compiles but no offer arrives any more.
        connect(plugin, SIGNAL(foundBuyData(BuyData)), this, SLOT(foundBuyData(BuyData)));
        // The offers of an unloaded shop leave the choice at once.
        connect(plugin, &QObject::destroyed, this, &ShoppingCart::optimizeBasket);
    }
}

ShoppingCart::~ShoppingCart()
{
    // The model goes first and its pointer becomes null, so that a slot still called during the
    // teardown stops at its check for a model.
    delete model;
    model = nullptr;
    delete viewAction;
    // These media left the model in removeMedium(), so the cart has to delete them itself.
    qDeleteAll(released);
}

// The dock and the menu entry are handed over by signals, so the receiver must be connected before
// this call or neither reaches a window.
void ShoppingCart::init(bool hideDock)
{
    dock = new QDockWidget(tr("Shopping Cart"));
    // Gives "shoppingCartDockWidget" from the name set in the constructor. QMainWindow saves and
    // restores the place of a dock by its object name, so a changed name loses the saved place.
    dock->setObjectName(objectName() + QStringLiteral("DockWidget"));
    dock->setWidget(this);
    emit addNewDockWidget(dock, Qt::RightDockWidgetArea);
    viewAction = new QAction(tr("Shopping Cart"), this);
    emit addAction(viewAction, QStringLiteral("viewMenu"), QString());
    viewAction->setCheckable(true);
    // The two connections do not chase each other: setChecked() emits toggled but not triggered,
    // and only triggered shows or hides the dock.
    connect(dock, &QDockWidget::visibilityChanged, viewAction, &QAction::setChecked);
    connect(viewAction, &QAction::triggered, dock, &QWidget::setVisible);
    if (hideDock)
        dock->hide();
}

QSize ShoppingCart::sizeHint() const
{
    // The inside is built with the first medium or the first show; until
    // then the widget has no layout and would leave the dock as narrow as
    // its title.
    const QSize inside = VWidget::sizeHint();
    // The same 40 average characters are the floor for both directions: at 7 pixels a character
    // the hint is at least 280 by 280.
    const int cardWidth = fontMetrics().averageCharWidth() * 40;
    return QSize(qMax(inside.width(), cardWidth), qMax(inside.height(), cardWidth));
}

// Runs once, from the first addMedium() or the first show, whichever comes first; both callers
// take a null model as the sign that nothing is built yet. The other methods check the same
// pointers, because offers and resizes can come before that.
void ShoppingCart::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addStretch();
    reloadButton = new VPushButton(QStringLiteral("view-refresh"), QStringLiteral(":/icons/reload.png"), tr("Reload"), this);
    reloadButton->setObjectName(QStringLiteral("reloadButton"));
    connect(reloadButton, &QPushButton::clicked, this, &ShoppingCart::reloadData);
    top->addWidget(reloadButton);
    layout->addLayout(top);

    // The typed null selects the constructor that takes a query thread. None is needed here, as
    // the rows are added one by one in addMedium().
    model = new MediaModel(static_cast<VQueryThread*>(nullptr), this);
    VObject::connectByPass(this, model);
    view = new ShoppingCartListView(this);
    view->setObjectName(QStringLiteral("shoppingCartView"));
    view->setModel(model);
    view->setModelColumn(0);
    delegate = new DelegateShoppingCart(model, view);
    // Leaves 20 pixels beside the card. The limit at 0 matters because of the unsigned type: a
    // view 10 pixels wide would give -10, which turns into a huge width.
    delegate->setMaxWidth(unsigned(qMax(0, view->width() - 20)));
    view->setItemDelegate(delegate);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &ShoppingCart::contextMenuRequested);
    connect(view, &ShoppingCartListView::increase, this, QOverload<QModelIndex>::of(&ShoppingCart::increaseQuantity));
    connect(view, &ShoppingCartListView::decrease, this, QOverload<QModelIndex>::of(&ShoppingCart::decreaseQuantity));
    connect(view, &ShoppingCartListView::remove, this, QOverload<QModelIndex>::of(&ShoppingCart::removeMedium));
    layout->addWidget(view);

    sumLabel = new QLabel(this);
    sumLabel->setObjectName(QStringLiteral("sumLabel"));
    layout->addWidget(sumLabel);
    buyButton = new VPushButton(tr("Buy"), this);
    buyButton->setObjectName(QStringLiteral("buyButton"));
    buyButton->setEnabled(false);
    connect(buyButton, &QPushButton::clicked, this, &ShoppingCart::buy);
    layout->addWidget(buyButton);
}

// The cart works on its own copy and leaves the given medium alone. A medium whose EAN is already
// in the cart adds no row but raises the quantity of the row found.
void ShoppingCart::addMedium(Medium* medium)
{
    if (!medium)
        return;
    if (!model)
        setupUi();
    if (dock)
        dock->setVisible(true);

    // Media without an EAN are told apart by nothing, so each gets a row.
    const QString ean = medium->min(QStringLiteral("EAN"));
    if (!ean.isEmpty()) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex rowIndex = model->index(row, 0);
            Medium* inCart = model->mediumFromIndex(rowIndex);
            if (inCart && inCart->min(QStringLiteral("EAN")) == ean) {
                currentIndex = rowIndex;
                // The invalid index tells actOn() to keep the current row, which was set just
                // before.
                increaseQuantity(QModelIndex());
                return;
            }
        }
    }

    Medium* copy = medium->copyMedium();
    if (!copy)
        return;
    // The copy must be in the model before the shops are asked, since foundBuyData() drops offers
    // for media that the model does not know.
    model->addMedium(copy);
    // The shops' waits run the event loop, in which closing the main window
    // deletes the cart.
    const QPointer<ShoppingCart> alive(this);
    startSearchBuyData(copy);
    if (!alive)
        return;
    // Looked up only after the search: offers that arrived meanwhile have renewed the view and
    // cleared the current index, and rows may have moved. If the copy was removed during the wait,
    // no valid index comes back and no quantity is entered for it.
    currentIndex = model->indexFromMedium(copy);
    increaseQuantity(QModelIndex());
}

void ShoppingCart::showEvent(QShowEvent* event)
{
    if (!model)
        setupUi();
    VWidget::showEvent(event);
}

void ShoppingCart::resizeEvent(QResizeEvent* event)
{
    if (view) {
        // Starting again restarts the full second, so the cards are adapted one second after the
        // last resize of a burst, not one second after the first.
        timer->stop();
        timer->start();
    }
    VWidget::resizeEvent(event);
}

void ShoppingCart::resizeDelegate()
{
    if (!view || !delegate)
        return;
    delegate->setMaxWidth(unsigned(qMax(0, view->width() - 20)));
    reloadView();
}

// Compares addresses and never dereferences the argument, so it may be asked about the shop
// pointer of an old offer. When a plugin is destroyed its QPointer turns null, before destroyed()
// is emitted, and the shop stops being found. Callers ask here before they use a shop's name or
// icon or buy from it.
bool ShoppingCart::shopAvailable(SearchPlugin* shop) const
{
    if (!shop)
        return false;
    for (const QPointer<SearchPlugin>& plugin : searchPlugins) {
        if (plugin && plugin.data() == shop)
            return true;
    }
    return false;
}

void ShoppingCart::startSearchBuyData(Medium* medium)
{
    // The loop runs over a local copy, because the member goes away with a cart deleted during a
    // shop's wait, and the loop still has to reach its check.
    const QList<QPointer<SearchPlugin>> plugins = searchPlugins;
    const QPointer<ShoppingCart> alive(this);
    for (const QPointer<SearchPlugin>& plugin : plugins) {
        // The medium went with a cart deleted during an earlier shop's wait.
        if (!alive)
            return;
        if (plugin)
            plugin->recieveBuyData(medium);
    }
}

// Offers may arrive long after they were asked for. One for a medium that has left the cart is
// dropped here, as it would otherwise put the medium back into the map of offers.
void ShoppingCart::foundBuyData(BuyData data)
{
    if (!model || !data.medium || !model->indexFromMedium(data.medium).isValid())
        return;
    if (!shopAvailable(data.shop))
        return;
    // Adds to the offers already known instead of replacing them, so a medium can hold several
    // offers, even from one shop.
    offers.insert(data.medium, data);
    optimizeBasket();
}

// Counts the items of the whole cart but adds up prices only where an offer is chosen. Two copies
// at 9.99 and one medium without an offer give 3 items for 19.98.
void ShoppingCart::calcSum()
{
    if (!model || !delegate || !sumLabel)
        return;
    const QMap<Medium*, BuyData> chosen = delegate->buyDataList();
    int items = 0;
    float sum = 0;
    QString currency;
    for (auto it = quantities.constBegin(); it != quantities.constEnd(); ++it) {
        items += it.value();
        const auto offer = chosen.constFind(it.key());
        if (offer == chosen.constEnd())
            continue;
        sum += float(it.value()) * offer->price;
        if (currency.isEmpty())
            currency = offer->currency;
    }
    sumLabel->setText(tr("Total: %1 Items for %2 %3").arg(QString::number(items), priceText(sum), currency));
}

void ShoppingCart::reloadView()
{
    if (!view || !delegate || !buyButton)
        return;
    // The medium is remembered instead of its row, since the index is cleared below and the row
    // may have another number by now.
    Medium* remembered = model ? model->mediumFromIndex(currentIndex) : nullptr;
    // From here on no row is current. Callers that still need the row must use it before this call
    // or set it again, as the context menu does for its entries.
    currentIndex = QModelIndex();
    view->reset();
    calcSum();
    enableBuy();
    const QModelIndex target = remembered ? model->indexFromMedium(remembered) : QModelIndex();
    if (target.isValid())
        view->scrollTo(target, QAbstractItemView::EnsureVisible);
    else
        view->scrollToBottom();
}

// Starts the search anew: offers and the user's picks are dropped, while the quantities stay. The
// old offers go before the shops are asked, so that they do not compete with the new ones.
void ShoppingCart::reloadData()
{
    if (!delegate || !model)
        return;
    offers.clear();
    shopChoices.clear();
    offerChoices.clear();
    delegate->clearBuyData();
    reloadView();
    // The media are collected first because rows can change while a shop waits. One removed
    // meanwhile still exists in the released list, so its pointer stays usable while the cart
    // lives, and offers for it are ignored on arrival.
    QList<Medium*> media;
    for (int row = 0; row < model->rowCount(); ++row)
        media.append(model->mediumFromIndex(model->index(row, 0)));
    const QPointer<ShoppingCart> alive(this);
    for (Medium* medium : qAsConst(media)) {
        if (!alive)
            return;
        if (medium)
            startSearchBuyData(medium);
    }
}

void ShoppingCart::contextMenuRequested(QPoint pos)
{
    if (!view || !model)
        return;
    currentIndex = view->indexAt(pos);
    Medium* medium = currentIndex.isValid() ? model->mediumFromIndex(currentIndex) : nullptr;
    if (!medium)
        return;

    // An offer arriving while the menu is open renews the view, which forgets
    // the current index; the chosen entry still acts on this row.
    const QPersistentModelIndex menuRow(currentIndex);
    auto addEntry = [this, menuRow](QMenu* menu, const QString& text, void (ShoppingCart::*slot)()) {
        QAction* action = menu->addAction(text);
        // Qt calls slots in the order they were connected, so this one restores the row before the
        // actual slot reads it. The slot is connected directly to the action because setOffer()
        // needs the action as its sender.
        connect(action, &QAction::triggered, this, [this, menuRow]() { currentIndex = menuRow; });
        connect(action, &QAction::triggered, this, slot);
        return action;
    };

    QMenu* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("shoppingCartMenu"));
    addEntry(menu, tr("Increase Quantity"), QOverload<>::of(&ShoppingCart::increaseQuantity));
    addEntry(menu, tr("Decrease Quantity"), QOverload<>::of(&ShoppingCart::decreaseQuantity));
    addEntry(menu, tr("Remove Medium"), QOverload<>::of(&ShoppingCart::removeMedium));
    QMenu* offersMenu = menu->addMenu(tr("Offers"));
    offersMenu->setObjectName(QStringLiteral("offersMenu"));

    // Three states are possible: no pick, a picked shop, or a picked offer, which setOffer()
    // stores together with its shop. The check marks below follow from these two flags.
    const bool shopPicked = shopChoices.contains(medium);
    const bool offerPicked = offerChoices.contains(medium);
    QAction* automatic = addEntry(offersMenu, tr("Auto"), &ShoppingCart::setOffer);
    automatic->setObjectName(QStringLiteral("shop:NoShop offer:Auto"));
    automatic->setCheckable(true);
    automatic->setChecked(!shopPicked && !offerPicked);

    // The offer map gives the most recent first; the menu lists them as received.
    QMap<SearchPlugin*, QList<BuyData>> byShop;
    const QList<BuyData> mediumOffers = offers.values(medium);
    for (auto it = mediumOffers.crbegin(); it != mediumOffers.crend(); ++it) {
        if (shopAvailable(it->shop))
            byShop[it->shop].append(*it);
    }
    for (auto shop = byShop.constBegin(); shop != byShop.constEnd(); ++shop) {
        const QString shopName = shop.key()->name();
        QMenu* shopMenu = offersMenu->addMenu(shop.key()->icon(), shopName);
        QAction* shopAuto = addEntry(shopMenu, tr("Auto"), &ShoppingCart::setOffer);
        shopAuto->setObjectName(QStringLiteral("shop:%1 offer:Auto").arg(shopName));
        shopAuto->setCheckable(true);
        shopAuto->setChecked(shopPicked && shopChoices.value(medium) == shop.key() && !offerPicked);
        for (const BuyData& offer : shop.value()) {
            const QString text = QStringLiteral("%1 x %2 %3 %4")
                                     .arg(QString::number(offer.quantity), priceText(offer.price), offer.currency,
                                          offer.used ? tr("(Used)") : QString());
            QAction* entry = addEntry(shopMenu, text, &ShoppingCart::setOffer);
            // This name carries the choice to setOffer(), for example "shop:My Shop offer:2;9.99".
            // The visible text is translated and so could not be parsed.
            entry->setObjectName(QStringLiteral("shop:%1 offer:%2;%3")
                                     .arg(shopName, QString::number(offer.quantity), priceText(offer.price)));
            entry->setCheckable(true);
            entry->setChecked(shopPicked && offerPicked && offerChoices.value(medium) == offer);
        }
    }

    // The menu is a child of the cart and goes with it if the cart is deleted while the menu is
    // open. The guard is then null, and deleting null does nothing.
    QPointer<QMenu> guard(menu);
    menu->exec(QCursor::pos());
    delete guard.data();
}

// A valid index becomes the current row; the current row's medium, or null
// while the cart has no inside.
Medium* ShoppingCart::actOn(QModelIndex newIndex)
{
    if (newIndex.isValid())
        currentIndex = newIndex;
    if (!currentIndex.isValid() || !model || !delegate)
        return nullptr;
    return model->mediumFromIndex(currentIndex);
}

void ShoppingCart::increaseQuantity(QModelIndex newIndex)
{
    Medium* medium = actOn(newIndex);
    if (!medium)
        return;
    // A medium without an entry counts as 0, so the first call from addMedium() sets the quantity
    // to 1.
    quantities.insert(medium, quantities.value(medium, 0) + 1);
    // The delegate needs the current index, so it must be told before optimizeBasket(), which
    // clears that index when it renews the view.
    delegate->setQuantity(currentIndex, -1);
    optimizeBasket();
}

void ShoppingCart::increaseQuantity()
{
    increaseQuantity(QModelIndex());
}

// Quantities above 1 go down by one; at 1 the medium leaves the cart, so no entry with quantity 0
// stays behind.
void ShoppingCart::decreaseQuantity(QModelIndex newIndex)
{
    Medium* medium = actOn(newIndex);
    if (!medium)
        return;
    const int quantity = quantities.value(medium, 0);
    if (quantity > 1) {
        quantities.insert(medium, quantity - 1);
        delegate->setQuantity(currentIndex, quantity - 1);
        optimizeBasket();
    } else {
        removeMedium(medium);
    }
}

void ShoppingCart::decreaseQuantity()
{
    decreaseQuantity(QModelIndex());
}

void ShoppingCart::removeMedium(QModelIndex newIndex)
{
    if (newIndex.isValid())
        currentIndex = newIndex;
    if (!currentIndex.isValid() || !model)
        return;
    removeMedium(model->mediumFromIndex(currentIndex));
}

void ShoppingCart::removeMedium()
{
    removeMedium(QModelIndex());
}

// Clears the medium from each map before choosing again. A leftover entry in the quantities would
// count as a medium to supply, and no shop could then match the size of the cart in
// optimizeBasket().
void ShoppingCart::removeMedium(Medium* medium)
{
    // A second call for the same medium ends here, because it is no longer in the model. This
    // keeps it from entering the released list twice and being deleted twice.
    if (!model || !delegate || !medium || !model->indexFromMedium(medium).isValid())
        return;
    quantities.remove(medium);
    offers.remove(medium);
    shopChoices.remove(medium);
    offerChoices.remove(medium);
    delegate->remove(medium);
    model->removeMedium(medium);
    // Kept instead of deleted, since buy() and waiting searches still hold the pointer.
    released.append(medium);
    optimizeBasket();
}

// Turns the object name of the triggered menu action into a pick for the current row. Called
// directly instead of by a signal it has no sender and changes nothing.
void ShoppingCart::setOffer()
{
    if (!currentIndex.isValid() || !model)
        return;
    Medium* medium = model->mediumFromIndex(currentIndex);
    auto* action = qobject_cast<QAction*>(sender());
    if (!medium || !action)
        return;
    const QString name = action->objectName();

    // The shop part accepts any character, so names with spaces work, and the pattern must fit the
    // whole name. "shop:My Shop offer:2;9.99" gives "My Shop", 2 and 9.99.
    static const QRegularExpression offerPattern(QRegularExpression::anchoredPattern(
        QStringLiteral("shop:([\\w\\W]+) offer:([0-9]+);([0-9]+[\\.,]{1}[0-9]{2})")));
    const QRegularExpressionMatch offerMatch = offerPattern.match(name);
    if (offerMatch.hasMatch()) {
        const QString shopName = offerMatch.captured(1);
        bool quantityRead = false;
        bool priceRead = false;
        const int quantity = offerMatch.captured(2).toInt(&quantityRead, 10);
        const float price = offerMatch.captured(3).toFloat(&priceRead);
        if (!quantityRead || !priceRead)
            return;
        // The offer is looked up again by shop, quantity and price because the offers may have
        // changed while the menu was open. If none fits, the earlier pick stays as it was.
        const QList<BuyData> mediumOffers = offers.values(medium);
        for (const BuyData& offer : mediumOffers) {
            if (shopAvailable(offer.shop) && offer.shop->name() == shopName && offer.quantity == quantity
                && offer.price == price) {
                offerChoices.insert(medium, offer);
                shopChoices.insert(medium, offer.shop);
                optimizeBasket();
                return;
            }
        }
        return;
    }

    static const QRegularExpression autoPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("shop:([\\w\\W]+) offer:Auto")));
    const QRegularExpressionMatch autoMatch = autoPattern.match(name);
    if (!autoMatch.hasMatch())
        return;
    const QString shopName = autoMatch.captured(1);
    // The top "Auto" entry drops both picks and leaves the medium to the automatic choice again.
    if (shopName == QLatin1String("NoShop")) {
        shopChoices.remove(medium);
        offerChoices.remove(medium);
        optimizeBasket();
        return;
    }
    // The shop is found through the medium's offers, so one without an offer for it cannot be
    // picked. Any single offer picked before is dropped in favour of the shop's best.
    const QList<BuyData> mediumOffers = offers.values(medium);
    for (const BuyData& offer : mediumOffers) {
        if (shopAvailable(offer.shop) && offer.shop->name() == shopName) {
            shopChoices.insert(medium, offer.shop);
            offerChoices.remove(medium);
            break;
        }
    }
    optimizeBasket();
}

// Chooses one offer for a medium, or returns an invalid one if nothing fits. A picked offer comes
// first, then the offers of a picked shop, then the whole list. Without a medium the first offer
// of the list names it, so an empty list gives nothing.
BuyData ShoppingCart::selectBuyData(QList<BuyData> list, Medium* medium)
{
    if (!medium) {
        if (list.isEmpty())
            return BuyData();
        medium = list.first().medium;
        if (!medium)
            return BuyData();
    }
    // Returned whatever the list holds, so the user's pick also stands while another shop is being
    // tried. It is not checked here: optimizeBasket() has already removed picks of unloaded shops.
    if (offerChoices.contains(medium))
        return offerChoices.value(medium);
    if (shopChoices.contains(medium)) {
        SearchPlugin* shop = shopChoices.value(medium);
        if (!shop)
            return BuyData();
        list.erase(std::remove_if(list.begin(), list.end(), [shop](const BuyData& offer) { return offer.shop != shop; }),
                   list.end());
    }
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const BuyData& offer) { return !offer.isValid() || !shopAvailable(offer.shop); }),
               list.end());
    if (list.isEmpty())
        return BuyData();

    // With 3 wanted and offers of 1 and 5 pieces only the second competes. With offers of 1 and 2
    // none is enough, so both stay in and a partial supply can still be chosen.
    const int wanted = quantities.value(medium, 0);
    const bool canSupply =
        std::any_of(list.cbegin(), list.cend(), [wanted](const BuyData& offer) { return offer.quantity >= wanted; });
    auto tooFew = [canSupply, wanted](const BuyData& offer) { return canSupply && offer.quantity < wanted; };

    BuyData best;
    // Price 0 stands for nothing found yet. The comparison is strict, so of two equal prices the
    // first in the list wins, which is the one received last.
    best.price = 0;
    for (const BuyData& offer : qAsConst(list)) {
        if (offer.used || tooFew(offer))
            continue;
        if (offer.price < best.price || best.price == 0)
            best = offer;
    }

    float upper = 0;
    float lower = 0;
    // A used offer has to be clearly cheaper than the best new one, but not suspiciously cheap.
    // With the default borders and a new price of 20.00 the range is 4.00 to 14.00: used at 12.00
    // wins, while 15.00 saves too little and 3.00 is below the range.
    if (best.isValid()) {
        upper = (1.0f - usedBorder) * best.price;
        lower = (1.0f - minUsedBorder) * best.price;
    }
    for (const BuyData& offer : qAsConst(list)) {
        if (!offer.used || tooFew(offer))
            continue;
        // Without a new offer there is no range, and the cheapest used one wins. The range comes
        // from the new price and stays fixed while the loop runs, even after a used offer has
        // become the best.
        if (upper == 0 || lower == 0) {
            if (offer.price < best.price || best.price == 0)
                best = offer;
        } else if (lower < offer.price && offer.price < upper && offer.price < best.price) {
            best = offer;
        }
    }
    return best;
}

// Chooses again for the whole cart from the stored offers, without asking the shops. It prefers
// one shop for everything and otherwise spreads the media over the shops. Call it after the
// quantities, offers or picks have been changed, as it reads all three.
void ShoppingCart::optimizeBasket()
{
    if (!model || !delegate)
        return;
    {
        // Read on each run, so changed settings count from the next choice on. They are stored as
        // percentages: 30 becomes 0.3.
        QSettings settings;
        usedBorder = settings.value(QStringLiteral("usedBorder"), 30).toFloat() / 100;
        minUsedBorder = settings.value(QStringLiteral("minUsedBorder"), 80).toFloat() / 100;
    }

    // Offers that are broken, misfiled or of an unloaded shop go for good.
    const QList<Medium*> keys = offers.uniqueKeys();
    for (Medium* key : keys) {
        if (!key) {
            offers.remove(key);
            continue;
        }
        const QList<BuyData> stored = offers.values(key);
        for (const BuyData& offer : stored) {
            if (!offer.isValid() || offer.medium != key || !shopAvailable(offer.shop))
                offers.remove(key, offer);
        }
    }
    // A pick whose shop is gone falls back to the automatic choice. Left in place, a picked shop
    // would leave the medium without an offer, and a picked offer would be returned with a shop
    // that no longer exists.
    for (auto it = shopChoices.begin(); it != shopChoices.end();) {
        if (it.value() && !shopAvailable(it.value()))
            it = shopChoices.erase(it);
        else
            ++it;
    }
    for (auto it = offerChoices.begin(); it != offerChoices.end();) {
        if (!shopAvailable(it.value().shop))
            it = offerChoices.erase(it);
        else
            ++it;
    }

    // Where some offer can supply the wanted quantity, smaller ones do not compete.
    QMultiMap<Medium*, BuyData> candidates = offers;
    const QList<Medium*> media = candidates.uniqueKeys();
    for (Medium* medium : media) {
        // Media with a pick are left whole, since dropping offers across shops could remove those
        // of the picked shop; selectBuyData() applies the quantity rule within the pick.
        if (shopChoices.contains(medium) || offerChoices.contains(medium))
            continue;
        const int wanted = quantities.value(medium, 0);
        const QList<BuyData> mediumOffers = candidates.values(medium);
        const bool canSupply = std::any_of(mediumOffers.cbegin(), mediumOffers.cend(),
                                           [wanted](const BuyData& offer) { return offer.quantity >= wanted; });
        if (!canSupply)
            continue;
        for (const BuyData& offer : mediumOffers) {
            if (offer.quantity < wanted)
                candidates.remove(medium, offer);
        }
    }

    QMultiMap<SearchPlugin*, BuyData> bestByShop;
    for (Medium* medium : media) {
        const BuyData best = selectBuyData(candidates.values(medium), medium);
        if (best.isValid())
            bestByShop.insert(best.shop, best);
    }

    // Try one shop for the whole cart, the one with the most best offers first.
    QMultiMap<SearchPlugin*, BuyData> result;
    SearchPlugin* wholeCartShop = nullptr;
    // Only shops that are best for at least one medium enter the ranking and are tried.
    const QList<SearchPlugin*> ranking = rankShops(bestByShop);
    for (SearchPlugin* shop : ranking) {
        for (Medium* medium : media) {
            QList<BuyData> shopOffers;
            const QList<BuyData> mediumOffers = candidates.values(medium);
            for (const BuyData& offer : mediumOffers) {
                if (offer.shop == shop)
                    shopOffers.append(offer);
            }
            const BuyData best = selectBuyData(shopOffers, nullptr);
            if (best.isValid())
                result.insert(shop, best);
        }
        // The quantities have one entry for each medium, including those without any offer. With
        // three media and offers for two of them the count stays at 2, no shop passes, and the
        // mixed choice below is used.
        if (result.count(shop) == quantities.size()) {
            wholeCartShop = shop;
            break;
        }
    }

    if (wholeCartShop) {
        // The shop that supplies everything gets everything, not only the
        // media that the shops tried before it left open.
        const QList<BuyData> chosen = result.values(wholeCartShop);
        result.clear();
        // values() gives the last inserted first, so inserting backwards restores the order.
        for (auto it = chosen.crbegin(); it != chosen.crend(); ++it)
            result.insert(wholeCartShop, *it);
    } else {
        // Each medium goes to the highest-ranked shop that has an offer for it.
        QSet<Medium*> handled;
        // Ranked anew by how many media a shop can supply, not by how many it is best for. If one
        // shop has offers for media 1, 2 and 3 and another for 3 and 4, the first gets three and
        // the second only medium 4, even if it is cheaper for 3. Fewer shops thus go before the
        // lowest single price.
        const QList<SearchPlugin*> mixRanking = rankShops(result);
        for (SearchPlugin* shop : mixRanking) {
            const QList<BuyData> shopOffers = result.values(shop);
            for (const BuyData& offer : shopOffers) {
                if (!handled.contains(offer.medium))
                    handled.insert(offer.medium);
                else
                    result.remove(shop, offer);
            }
        }
    }

    // A medium that got nothing in this run shows no offer rather than a stale one.
    delegate->clearBuyData();
    const QList<SearchPlugin*> shops = result.uniqueKeys();
    for (SearchPlugin* shop : shops) {
        const QList<BuyData> shopOffers = result.values(shop);
        for (const BuyData& offer : shopOffers)
            delegate->setBuyData(offer.medium, offer);
    }
    reloadView();
}

// A row is enough, even without an offer; buy() reports itself when no shop can be used.
void ShoppingCart::enableBuy()
{
    if (buyButton)
        buyButton->setEnabled(!purchasing && model && model->rowCount() > 0);
}

void ShoppingCart::buy()
{
    // A shop's purchase waits for its window in an event loop, where a second
    // click would buy the same offers again.
    if (!delegate || purchasing)
        return;
    purchasing = true;
    enableBuy();
    const QPointer<ShoppingCart> alive(this);
    // Runs on each way out, including the early returns, so the button cannot stay disabled. It
    // holds the guarded pointer instead of the cart, which may be gone by then.
    const auto purchaseEnds = qScopeGuard([alive]() {
        // Nothing to give back when the cart was closed during the wait.
        if (!alive)
            return;
        alive->purchasing = false;
        alive->enableBuy();
    });
    // A copy, because each removeMedium() below chooses again and replaces what the delegate
    // holds, while the purchase must go on with the offers it started with.
    QMap<Medium*, BuyData> chosen = delegate->buyDataList();
    for (auto it = chosen.begin(); it != chosen.end();) {
        if (!it.value().isValid() || !shopAvailable(it.value().shop))
            it = chosen.erase(it);
        else
            ++it;
    }
    if (chosen.isEmpty()) {
        emit error(tr("No shop to buy items found"));
        return;
    }

    QMultiMap<SearchPlugin*, BuyData> byShop;
    for (auto it = chosen.constBegin(); it != chosen.constEnd(); ++it)
        byShop.insert(it.value().shop, it.value());
    const QList<SearchPlugin*> ranking = rankShops(byShop);
    const QMap<unsigned int, QString> currencies = delegate->mapCurrenciesList();

    QList<Medium*> bought;
    const unsigned int buyer = CurrentUser::id();
    // A purchase waits on its window; closing the main window meanwhile
    // deletes the cart and abandons the purchase.
    for (SearchPlugin* shop : ranking) {
        // A shop may have gone while an earlier one was buying.
        if (!shopAvailable(shop))
            continue;
        const QList<BuyData> shopOffers = byShop.values(shop);
        const bool purchased = shop->purchase(shopOffers, quantities);
        // Must come before any use of a member, the loop's next shop check included. A purchase
        // that returns false leaves its media in the cart.
        if (!alive)
            return;
        if (!purchased)
            continue;
        for (const BuyData& offer : shopOffers) {
            Medium* medium = offer.medium;
            // Takes the medium out of the cart but does not delete it, so the lines below and the
            // dialog can go on using the pointer.
            removeMedium(medium);
            bought.append(medium);
            medium->setBoughtPrice(double(offer.price));
            for (auto currency = currencies.constBegin(); currency != currencies.constEnd(); ++currency) {
                if (currency.value() == offer.currency) {
                    medium->setBoughtPriceCurrency(currency.key());
                    break;
                }
            }
            // A medium with id 0 is not stored here; it goes on to the dialog with the others.
            if (medium->id() != 0) {
                // Found in another user's collection, it came with that user's
                // evaluation and flags; the buyer's row starts from its own.
                if (medium->user() != buyer) {
                    medium->setEvaluation(0);
                    medium->setWish(false);
                    medium->setGiftOnly(false);
                    medium->setLiteratureOnly(false);
                }
                // Out of the cart's model: its messages reach the window through the cart.
                VObject::connectByPass(this, medium);
                // The buyer gets an ownership row carrying the price.
                if (!medium->store(true, true))
                    emit warning(tr("Could not set bought price for medium:\n%1").arg(medium->title()));
            }
        }
    }

    // The dialog is a child of the cart, so the cart can take it along while exec() runs; the
    // guarded pointer is then null and the delete does nothing.
    const QPointer<InsertManualMedia> dialog = new InsertManualMedia(this);
    VObject::connectByPass(this, dialog);
    dialog->setUnsavedOrigins(QFlags<Medium::Origin>(Medium::New) | Medium::Found);
    dialog->setupMedia(bought);
    dialog->exec();
    // Gone already when the cart went during the dialog.
    delete dialog.data();
}
