#include "model/exporttablerow.h"

#include <QTextCursor>
#include <QTextTable>

void appendExportRow(QTextTable* table, const QStringList& cells, bool header, bool lineBreaks)
{
    if (!header)
        table->appendRows(1);
    if (table->columns() < cells.size())
        table->appendColumns(cells.size() - table->columns());
    // Line breaks, not paragraphs: the OpenDocument writer turns every
    // paragraph of a cell into a cell of its own.
    const int row = table->rows() - 1;
    for (int column = 0; column < cells.size(); ++column) {
        QString text = cells.at(column);
        if (lineBreaks)
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        table->cellAt(row, column).firstCursorPosition().insertText(text);
    }
}
