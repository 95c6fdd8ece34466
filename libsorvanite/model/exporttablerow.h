#ifndef EXPORTTABLEROW_H
#define EXPORTTABLEROW_H

#include "model/sorvanite_global.h"

#include <QStringList>

class QTextTable;

// Writes one row of a media export table: the header into the table's first
// row, any other row appended; columns added as the row needs them. With
// lineBreaks a text's new lines become line breaks within its cell.
LIBSORVANITE_EXPORT void appendExportRow(QTextTable* table, const QStringList& cells, bool header, bool lineBreaks);

#endif // EXPORTTABLEROW_H
