#include "widgets/mediumwidget.h"

#include <QStyleOptionViewItem>

// PLACEHOLDER: the card paints nothing yet.

MediumWidget::MediumWidget(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
{
}

void MediumWidget::setMedium(Medium* newMedium) { medium = newMedium; update(); }
void MediumWidget::setMode(MediumWidget::Mode newMode) { mode = newMode; update(); }
void MediumWidget::setBuyData(BuyData newOffer, unsigned int newQuantity) { offer = newOffer; quantity = newQuantity; update(); }
void MediumWidget::setMaxWidth(unsigned int width) { maxWidth = width; }
QSize MediumWidget::sizeHint() const { return QSize(int(maxWidth) - margin, mode == BrowserMode ? 500 : 120); }
bool MediumWidget::paintMedium(QPainter*, QRect, QFont, QFont, QBrush) { return false; }
bool MediumWidget::paintMedium(QPainter*, const QStyleOptionViewItem&) { return false; }
QString MediumWidget::truncateString(QFontMetrics, QString text, QRect) const { return text; }
void MediumWidget::paintEvent(QPaintEvent* event) { VWidget::paintEvent(event); }
