/*
 * Paints a cell in layers: it settles the background and the pen from the model or the palette,
 * fills the cell, covers it with the highlight if selected, and draws the text last.
 */
#include "widgets/cellpainter.h"

#include <QBrush>
#include <QModelIndex>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTextOption>

namespace {

// BrushesOnly compares the exact type, so a QColor is turned down; the other modes accept it
// because it converts to a brush. An invalid value fails both tests and leaves the palette in
// charge.
bool modelBrush(const QVariant& value, CellPainter::ModelBrushes brushes)
{
    if (brushes == CellPainter::ModelBrushes::BrushesOnly)
        return value.userType() == qMetaTypeId<QBrush>();
    return value.canConvert<QBrush>();
}

}

namespace CellPainter {

void paintCentredText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                      const QString& text, ModelBrushes brushes, TextWrap wrap)
{
    QBrush background = option.palette.brush(QPalette::Current, QPalette::Base);
    const QVariant modelBackground = index.data(Qt::BackgroundRole);
    // With NonEmpty, a brush of style NoBrush falls through to the alternate-row test.
    if (modelBrush(modelBackground, brushes)
        && (brushes != ModelBrushes::NonEmpty || modelBackground.value<QBrush>().style() != Qt::NoBrush))
        background = modelBackground.value<QBrush>();
    else if (option.features & QStyleOptionViewItem::Alternate)
        background = option.palette.brush(QPalette::Current, QPalette::AlternateBase);

    QColor pen = option.palette.color(QPalette::Current, QPalette::Text);
    const QVariant modelForeground = index.data(Qt::ForegroundRole);
    if (modelBrush(modelForeground, brushes))
        pen = modelForeground.value<QBrush>().color();

    painter->save();
    painter->setFont(option.font);
    painter->setPen(pen);
    painter->fillRect(option.rect, background);
    // Comes after the normal fill and pen, so selection overrides the model's colours.
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, option.palette.brush(QPalette::Current, QPalette::Highlight));
        painter->setPen(option.palette.color(QPalette::Current, QPalette::HighlightedText));
    }
    // QTextOption wraps at word boundaries by default; the other overload, without a wrap flag,
    // breaks only at line breaks in the text.
    if (wrap == TextWrap::Words)
        painter->drawText(QRectF(option.rect), text, QTextOption(Qt::AlignCenter));
    else
        painter->drawText(option.rect, Qt::AlignCenter, text);
    painter->restore();
}

}
