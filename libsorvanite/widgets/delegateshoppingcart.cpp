/*
 * Draws and measures rows with one shared card widget, which aimCard() loads with the row's
 * medium, offer and quantity just before use. Offers and quantities live in two maps keyed by the
 * medium pointer, so the index overloads first turn an index into its medium through the model. A
 * quantity stays in its map until remove() is called, so a medium that goes away needs that call.
 */
#include "widgets/delegateshoppingcart.h"

#include "model/mediamodel.h"

#include <vconnectionscope.h>

#include <QSqlQuery>
#include <QVariant>

DelegateShoppingCart::DelegateShoppingCart(MediaModel* model, QWidget* parent)
    : QStyledItemDelegate(parent)
    , model(model)
    , card(new MediumWidget(nullptr, Qt::WindowFlags()))
{
    // The currency names are read once, here; without a connection or after a failed query the map
    // stays empty.
    VConnectionScope scope;
    if (scope.isOpen()) {
        QSqlQuery query(scope.db());
        if (query.exec(QStringLiteral("SELECT id, shortName FROM sorvanite_currencies"))) {
            while (query.next())
                currencies.insert(query.value(QStringLiteral("id")).toUInt(),
                                  query.value(QStringLiteral("shortName")).toString());
        }
    }
    card->setMode(MediumWidget::CartMode);
}

DelegateShoppingCart::~DelegateShoppingCart()
{
    // The card has no parent widget, so Qt would not delete it.
    delete card;
}

void DelegateShoppingCart::setQuantity(Medium* medium, int quantity)
{
    if (!medium)
        return;
    // A negative number means one more than now: -1 for a medium stored with 2 gives 3, and for an
    // unknown medium 0 + 1 = 1. Zero is stored as it is and does not remove the entry.
    if (quantity < 0)
        quantity = quantities.value(medium, 0) + 1;
    quantities.insert(medium, quantity);
}

void DelegateShoppingCart::setQuantity(QModelIndex index, int quantity)
{
    if (!index.isValid() || !model)
        return;
    setQuantity(model->mediumFromIndex(index), quantity);
}

void DelegateShoppingCart::setBuyData(Medium* medium, BuyData offer)
{
    if (medium)
        offers.insert(medium, offer);
}

void DelegateShoppingCart::setBuyData(QModelIndex index, BuyData offer)
{
    if (!index.isValid() || !model)
        return;
    setBuyData(model->mediumFromIndex(index), offer);
}

QMap<Medium*, BuyData> DelegateShoppingCart::buyDataList() const
{
    return offers;
}

void DelegateShoppingCart::clearBuyData()
{
    // The quantities stay.
    offers.clear();
}

void DelegateShoppingCart::remove(Medium* medium)
{
    if (!medium)
        return;
    offers.remove(medium);
    quantities.remove(medium);
}

void DelegateShoppingCart::remove(QModelIndex index)
{
    if (!index.isValid() || !model)
        return;
    remove(model->mediumFromIndex(index));
}

QMap<unsigned int, QString> DelegateShoppingCart::mapCurrenciesList() const
{
    return currencies;
}

void DelegateShoppingCart::setMaxWidth(unsigned int width)
{
    card->setMaxWidth(width);
}

void DelegateShoppingCart::setMode(MediumWidget::Mode newMode)
{
    mode = newMode;
    card->setMode(newMode);
}

void DelegateShoppingCart::aimCard(Medium* medium) const
{
    card->setMedium(medium);
    // Clamped before the cast, as -1 would turn into a huge unsigned number. A medium without
    // entries gets a default offer and quantity 0.
    card->setBuyData(offers.value(medium, BuyData()), unsigned(qMax(0, quantities.value(medium, 0))));
}

void DelegateShoppingCart::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || !model)
        return;
    aimCard(model->mediumFromIndex(index));
    card->paintMedium(painter, option);
}

QSize DelegateShoppingCart::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!index.isValid())
        return QSize(-1, -1);
    // Only a key for the maps; the card does not read the medium to measure.
    aimCard(static_cast<Medium*>(index.internalPointer()));
    return card->sizeHint();
}
