#ifndef MEDIUMWIDGET_H
#define MEDIUMWIDGET_H

#include "model/sorvanite_global.h"
#include "model/buydata.h"

#include <vwidget.h>

#include <QBrush>
#include <QPen>

class Medium;
class QPainter;
class QStyleOptionViewItem;

// A medium as a card: cover, title, persons, EAN and either the description
// or a price line. Item delegates keep one card and re-target it per row.
class LIBSORVANITE_EXPORT MediumWidget : public VWidget
{
    Q_OBJECT
public:
    enum Mode {
        DescriptionMode = 0, // description, or the price line for a valid offer
        BrowserMode = 1,     // tall card, the bottom text fills the area below the cover
        CartMode = 2         // always the price line, never the description
    };

    explicit MediumWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium);
    void setMode(MediumWidget::Mode mode);
    void setBuyData(BuyData offer, unsigned int quantity);
    void setMaxWidth(unsigned int width);

    QSize sizeHint() const override;

    bool paintMedium(QPainter* painter, QRect rect, QFont titleFont, QFont textFont, QBrush background);
    bool paintMedium(QPainter* painter, const QStyleOptionViewItem& option);

    QString truncateString(QFontMetrics metrics, QString text, QRect rect) const;

protected slots:
    void paintEvent(QPaintEvent* event) override;

private:
    Medium* medium = nullptr;
    QPen firstPen;
    QPen textPen;
    QBrush noOfferBrush;
    QBrush enoughBrush;
    QBrush shortBrush;
    unsigned int maxWidth = 200;
    int lineHeight = 20;
    int titleHeight = 25;
    int spacing = 5;
    int margin = 4;
    unsigned int quantity = 0;
    BuyData offer;
    Mode mode = DescriptionMode;
};

#endif
