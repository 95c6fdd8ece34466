#ifndef PAINTEDCELLS_H
#define PAINTEDCELLS_H

// What a view would paint of a model: the display text of every top-level
// cell as it was when the model last told its views about that cell (a row
// inserted, a range changed, the layout changed or the model reset), kept the
// way a view keeps what it painted until the next notice. A model that changes
// what a cell shows without telling its views leaves the cell stale here, as
// it would stay on the screen.

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

namespace SorvTest {

class PaintedCells : public QObject
{
public:
    explicit PaintedCells(QAbstractItemModel* model, QObject* parent = nullptr);

    // The text last painted in a cell; empty when none was.
    QString painted(int row, int column) const;
    QString painted(int row, const QString& header) const { return painted(row, column(header)); }
    // The column under this header; -1 when none.
    int column(const QString& header) const;
    int rowCount() const { return m_rows.size(); }
    // Each cell whose painted text is not the model's text now, as
    // "row 3, Persons: painted "and", model "Miller, A and Smith, B"", at most
    // limit of them, and a last line with how many there are in all.
    QStringList staleCells(int limit = 10) const;
    // Notices of a change of data, in all.
    int dataNotices() const { return m_dataNotices; }

private:
    QString current(int row, int column) const;
    void paintCell(int row, int column);
    void paintRows(int first, int last);
    void paintAll();

    QPointer<QAbstractItemModel> m_model;
    QVector<QVector<QString>> m_rows;
    int m_dataNotices = 0;
};

}

#endif
