#ifndef CELLPAINTER_H
#define CELLPAINTER_H

#include "model/sorvanite_global.h"

class QModelIndex;
class QPainter;
class QString;
class QStyleOptionViewItem;

// The painting of delegates that show a looked-up name in place of an id.
namespace CellPainter {

// Which values of the index's background and foreground roles colour the
// cell in place of the palette.
enum class ModelBrushes {
    // Anything that converts to a brush, a colour as well.
    Convertible,
    // Only values that are brushes.
    BrushesOnly,
    // Like Convertible, but an empty background brush counts as none, so
    // that the cell keeps the colour of its row.
    NonEmpty
};

enum class TextWrap { Words, None };

// Fills the cell with the model's background brush, else the alternate or
// the base brush, and draws text in its middle in the model's foreground
// colour, else the text colour; a selected cell is drawn on the highlight in
// the highlighted-text colour.
LIBSORVANITE_EXPORT void paintCentredText(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index, const QString& text, ModelBrushes brushes,
                                          TextWrap wrap);

}

#endif
