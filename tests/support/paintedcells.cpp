/*
 * Keeps the display texts of a model's top-level cells as last read on a signal of the model, and
 * compares them with the model on demand. The signals lead to paintAll(), paintRows() or
 * paintCell(), which read through current() and store into m_rows; staleCells() reads the model
 * again and reports the differences. Only the constructor and the signal handlers write m_rows, so
 * a change without a signal stays visible as a difference.
 */
#include "paintedcells.h"

#include <QVector>

#include <algorithm>

namespace SorvTest {

PaintedCells::PaintedCells(QAbstractItemModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &PaintedCells::paintAll);
    connect(model, &QAbstractItemModel::layoutChanged, this, &PaintedCells::paintAll);
    connect(model, &QAbstractItemModel::rowsMoved, this, &PaintedCells::paintAll);
    connect(model, &QAbstractItemModel::columnsInserted, this, &PaintedCells::paintAll);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &PaintedCells::paintAll);
    connect(model, &QAbstractItemModel::columnsMoved, this, &PaintedCells::paintAll);
    // A top-level insertion shifts the later rows and reads only the new ones: rows 2 to 3 put
    // into five give seven, with the old row 2 now at 4 and its text not read again.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid() || first < 0 || first > m_rows.size())
            return paintAll();
        m_rows.insert(first, last - first + 1, QVector<QString>());
        paintRows(first, last);
    });
    // The rows below move up with the texts they had and are not read again.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid() || first < 0 || last >= m_rows.size())
            return paintAll();
        m_rows.remove(first, last - first + 1);
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                ++m_dataNotices;
                if (topLeft.parent().isValid())
                    return;
                // Clamped to the rows held; a pair of invalid indexes has row -1 and so paints
                // nothing.
                for (int row = qMax(0, topLeft.row()); row <= bottomRight.row() && row < m_rows.size(); ++row) {
                    for (int column = qMax(0, topLeft.column()); column <= bottomRight.column(); ++column)
                        paintCell(row, column);
                }
            });
    paintAll();
}

QString PaintedCells::painted(int row, int column) const
{
    return m_rows.value(row).value(column);
}

int PaintedCells::column(const QString& header) const
{
    for (int column = 0; m_model && column < m_model->columnCount(); ++column) {
        if (m_model->headerData(column, Qt::Horizontal).toString() == header)
            return column;
    }
    return -1;
}

QStringList PaintedCells::staleCells(int limit) const
{
    QStringList stale;
    if (!m_model)
        return { QStringLiteral("the model is gone") };
    int count = 0;
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    if (rows != m_rows.size())
        stale << QStringLiteral("%1 rows painted, the model has %2").arg(m_rows.size()).arg(rows);
    for (int row = 0; row < qMin(rows, m_rows.size()); ++row) {
        for (int column = 0; column < columns; ++column) {
            // The model is read first: if that read sets off a dataChanged, the painted text
            // fetched next already has it.
            const QString now = current(row, column);
            const QString shown = painted(row, column);
            if (now == shown)
                continue;
            // Counting goes on past the limit: 12 stale cells with a limit of 10 give ten lines
            // and a last one saying 12.
            if (++count <= limit)
                stale << QStringLiteral("row %1, %2: painted \"%3\", model \"%4\"")
                             .arg(row)
                             .arg(m_model->headerData(column, Qt::Horizontal).toString(), shown, now);
        }
    }
    if (count > limit)
        stale << QStringLiteral("... %1 stale cells in all").arg(count);
    return stale;
}

QString PaintedCells::current(int row, int column) const
{
    return m_model->data(m_model->index(row, column), Qt::DisplayRole).toString();
}

void PaintedCells::paintCell(int row, int column)
{
    if (column < 0 || column >= m_model->columnCount())
        return;
    // Reading a cell may make the model tell of another change at once.
    const QString text = current(row, column);
    // That read can run the handlers above, which may shrink or reallocate m_rows, so the row is
    // checked and the reference taken only now.
    if (row >= m_rows.size())
        return;
    QVector<QString>& cells = m_rows[row];
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = text;
}

void PaintedCells::paintRows(int first, int last)
{
    for (int row = qMax(0, first); row <= last && row < m_rows.size(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column)
            paintCell(row, column);
    }
}

void PaintedCells::paintAll()
{
    if (!m_model)
        return;
    m_rows.resize(m_model->rowCount());
    paintRows(0, m_rows.size() - 1);
}

}
