#ifndef DELEGATESHOPPINGCART_H
#define DELEGATESHOPPINGCART_H

#include "model/sorvanite_global.h"
#include "model/buydata.h"
#include "widgets/mediumwidget.h"

#include <QMap>
#include <QStyledItemDelegate>

class MediaModel;
class Medium;

// Paints the rows of a media model as medium cards and keeps, per medium, the
// chosen offer and the quantity. The media are only keys: never dereferenced.
class LIBSORVANITE_EXPORT DelegateShoppingCart : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DelegateShoppingCart(MediaModel* model, QWidget* parent = nullptr);
    ~DelegateShoppingCart() override;

    void setQuantity(Medium* medium, int quantity);
    void setQuantity(QModelIndex index, int quantity);
    void setBuyData(Medium* medium, BuyData offer);
    void setBuyData(QModelIndex index, BuyData offer);
    QMap<Medium*, BuyData> buyDataList() const;
    void clearBuyData();
    void remove(Medium* medium);
    void remove(QModelIndex index);
    QMap<unsigned int, QString> mapCurrenciesList() const;
    void setMaxWidth(unsigned int width);
    void setMode(MediumWidget::Mode mode);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Points the one card at a row's medium, offer and quantity.
    void aimCard(Medium* medium) const;

    QMap<Medium*, int> quantities;
    QMap<Medium*, BuyData> offers;
    QMap<unsigned int, QString> currencies;
    MediaModel* model = nullptr;
    MediumWidget* card = nullptr;
    MediumWidget::Mode mode = MediumWidget::CartMode;
};

#endif
