/*
 * Paints a medium as a card, with its offer if there is one. The setters only store what to show;
 * a paint event of the widget itself and a delegate's call with a style option both end in the
 * five-argument paintMedium(), which works out colours, geometry and texts from that stored state.
 * A delegate therefore has to set medium, mode and offer before it paints each row.
 */
#include "widgets/mediumwidget.h"

#include "model/materialpersonsmodel.h"
#include "model/medium.h"
#include "model/searchplugin.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace {

// Edges inclusive, as the card's geometry is worked out.
QRect box(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}

MediumWidget::MediumWidget(QWidget* parent, Qt::WindowFlags flags)
    : VWidget(parent, flags)
    , firstPen(QColor(0, 0, 0, 255))
    , textPen(QColor(0, 0, 0, 255))
    , noOfferBrush(QColor(244, 12, 13, 60), Qt::SolidPattern)
    , enoughBrush(QColor(20, 96, 0, 60), Qt::SolidPattern)
    , shortBrush(QColor(255, 132, 0, 60), Qt::SolidPattern)
{
}

// The medium is not owned and is read at every paint, so it must stay valid until another one or
// null is set.
void MediumWidget::setMedium(Medium* newMedium)
{
    medium = newMedium;
    update();
}

void MediumWidget::setMode(MediumWidget::Mode newMode)
{
    mode = newMode;
    update();
}

void MediumWidget::setBuyData(BuyData newOffer, unsigned int newQuantity)
{
    offer = newOffer;
    quantity = newQuantity;
    update();
}

void MediumWidget::setMaxWidth(unsigned int width)
{
    maxWidth = width;
}

QSize MediumWidget::sizeHint() const
{
    // Converted to int before the subtraction, as unsigned arithmetic would wrap below zero. A
    // maximum of 200 gives 196, one of 2 gives 0, and 0 stays 0.
    const int width = maxWidth == 0 ? 0 : qMax(0, int(maxWidth) - margin);
    return QSize(width, mode == BrowserMode ? 500 : 120);
}

// Drops characters from the end until the text fits, then trades the last three for dots: ten
// characters of which eight fit become the first five and "...". A text that fits comes back
// unchanged.
QString MediumWidget::truncateString(QFontMetrics metrics, QString text, QRect rect) const
{
    const int available = rect.width();
    bool cut = false;
    while (!text.isEmpty() && metrics.horizontalAdvance(text) > available) {
        text.chop(1);
        cut = true;
    }
    if (!cut)
        return text;
    // left() with a negative count keeps a stub of one or two characters whole.
    return text.left(text.length() - 3) + QStringLiteral("...");
}

// Returns false, with the painter untouched, when there is no medium or painter; paintEvent()
// relies on this to fall back to the base class.
bool MediumWidget::paintMedium(QPainter* painter, QRect rect, QFont titleFont, QFont textFont, QBrush background)
{
    if (!medium || !painter)
        return false;

    // The caller's background holds only without a valid offer and outside the cart. Otherwise the
    // colour tells the supply: with 3 wanted, no offer found gives noOfferBrush, 2 on offer
    // shortBrush and 3 enoughBrush.
    QBrush brush = background;
    if (offer.isValid() || mode == CartMode) {
        brush = noOfferBrush;
        if (offer.found)
            brush = qint64(offer.quantity) < qint64(quantity) ? shortBrush : enoughBrush;
    }
    if (offer.used)
        brush.setStyle(Qt::Dense1Pattern);

    // The list price stands in until an offer is found, and then has no currency.
    float price = float(medium->listPrice());
    QString currency;
    if (offer.found) {
        price = offer.price;
        currency = offer.currency;
    }

    const int m = margin;
    const int s = spacing;
    const int h = lineHeight;
    const int t = titleHeight;
    // QRect's right and bottom are inclusive: a 200 by 120 rect at the origin gives L = 4, T = 4,
    // R = 195, B = 115, and a content corner CL, CT of 9, 9. The inner width is therefore R - L +
    // 1, here 192.
    const int L = rect.left() + m;
    const int T = rect.top() + m;
    const int R = rect.right() - m;
    const int B = rect.bottom() - m;
    const int CL = L + s;
    const int CT = T + s;
    const int coverHeight = 3 * (h + s);

    QImage cover = medium->image();
    int coverWidth = 0;
    if (!cover.isNull()) {
        // Bounded in both directions, so a very wide cover cannot push past the card. In the 200
        // by 120 card a 300 by 400 cover becomes 56 by 75, and the texts then start at TL = 9 + 61
        // + 5 - 1 = 74; without a cover they start at 13.
        cover = cover.scaled(QSize(R - L + 1 - s, coverHeight), Qt::KeepAspectRatio, Qt::FastTransformation);
        coverWidth = cover.width() + s;
    }
    const int TL = CL + coverWidth + s - 1;
    const int TR = R + s - 1;

    const QRect titleRect = box(TL, CT, TR, CT + t - 1);
    const QRect personsRect = box(TL, CT + t + s - 1, TR, CT + t + s + h - 2);
    const QRect eanRect = box(TL, CT + t + 2 * s + h - 2, TR, CT + t + 2 * s + 2 * h - 3);
    const QRect iconRect = box(TR - h, B - 2 * s - h, TR - 1, B - 2 * s - 1);
    const QRect bottomRect = mode == BrowserMode
        ? box(CL, CT + coverHeight - 1 + s, CL + (R - L + 1) - 2 * s - 1, B - s - 1)
        : box(TL, B - 2 * s - h, TR - h - s - 1, B - 2 * s - 1);
    const int centredLeft = Qt::AlignLeft | Qt::AlignVCenter;

    // A delegate's painter is shared with the rest of the view, so its font and pen are put back
    // by restore() at the end.
    painter->save();
    painter->setFont(textFont);
    painter->setPen(firstPen);
    painter->fillRect(box(L, T, R, B), brush);

    // Drawn at its scaled size, which always fits the cover box: stretching
    // it to the box would undo the kept aspect ratio.
    if (!cover.isNull())
        painter->drawImage(QPoint(CL, CT), cover);

    painter->setPen(textPen);
    painter->setFont(titleFont);
    painter->drawText(titleRect, centredLeft, truncateString(QFontMetrics(titleFont), medium->title(), titleRect));

    painter->setFont(textFont);
    const QFontMetrics textMetrics(textFont);
    const QString persons = medium->materialPersons() ? medium->materialPersons()->combinePersons() : QString();
    painter->drawText(personsRect, centredLeft, truncateString(textMetrics, persons, personsRect));
    painter->drawText(eanRect, centredLeft,
                      truncateString(textMetrics, tr("EAN: ") + medium->min(QStringLiteral("EAN")), eanRect));

    // A valid offer replaces the description in BrowserMode too.
    if (!offer.isValid() && mode != CartMode) {
        painter->drawText(bottomRect, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, medium->description());
    } else {
        if (offer.shop)
            offer.shop->icon().paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        // The pattern stays untranslated: it is arithmetic, not prose.
        const QString priceLine = QStringLiteral("%1 x %2 %3 = %4 %3")
                                      .arg(QString::number(quantity), QString::number(price, 'f', 2), currency,
                                           QString::number(price * quantity, 'f', 2));
        // Three pieces at 9.99 EUR read "3 x 9.99 EUR = 29.97 EUR".
        painter->drawText(bottomRect, centredLeft, truncateString(textMetrics, priceLine, bottomRect));
    }

    painter->restore();
    return true;
}

bool MediumWidget::paintMedium(QPainter* painter, const QStyleOptionViewItem& option)
{
    QFont titleFont = option.font;
    titleFont.setWeight(75);
    return paintMedium(painter, option.rect, titleFont, option.font,
                       option.palette.brush(QPalette::Current, QPalette::Window));
}

void MediumWidget::paintEvent(QPaintEvent* event)
{
    QFont titleFont = font();
    titleFont.setWeight(75);
    bool painted = false;
    {
        // The painter lives in its own block so that it has ended before the base class paints: a
        // widget takes one active painter at a time.
        QPainter painter(this);
        painted = paintMedium(&painter, rect(), titleFont, font(), palette().brush(QPalette::Current, QPalette::Window));
    }
    if (!painted)
        VWidget::paintEvent(event);
}
