#ifndef TST_EDITORHELPERS_H
#define TST_EDITORHELPERS_H

// Small hands for the editor tests: finding a widget's parts, clicking them
// like a user, and reading lists and messages back.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QSignalSpy>
#include <QStringList>
#include <QTableView>
#include <QtTest>

namespace EditorTest {

// The named child; a warning names what is missing.
template <typename T>
T* part(QWidget* widget, const QString& name)
{
    T* found = widget->findChild<T*>(name);
    if (!found)
        qWarning("no %s", qPrintable(name));
    return found;
}

inline void clickButton(QWidget* widget, const char* name)
{
    part<QAbstractButton>(widget, QLatin1String(name))->click();
}

// Shows the widget, at size when one is given, and waits until it is on
// the screen, so that mouse clicks reach it.
inline bool showExposed(QWidget* widget, const QSize& size = QSize())
{
    if (size.isValid())
        widget->resize(size);
    widget->show();
    return QTest::qWaitForWindowExposed(widget);
}

// A real mouse click on the cell, so that the view selects it and emits
// clicked; false when the cell is not on the screen.
inline bool clickCell(QAbstractItemView* view, const QModelIndex& index,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!index.isValid())
        return false;
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    if (cell.isEmpty())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
    return true;
}

// A click on the first cell of the row that the view shows.
inline bool clickRow(QAbstractItemView* view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!view->model())
        return false;
    int column = 0;
    if (auto* table = qobject_cast<QTableView*>(view)) {
        while (column < view->model()->columnCount() && table->isColumnHidden(column))
            ++column;
    }
    return clickCell(view, view->model()->index(row, column), modifiers);
}

inline QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// The first argument of every signal the spy caught: the message texts.
inline QStringList messageTexts(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& call : spy)
        texts << call.at(0).toString();
    return texts;
}

}

#endif
