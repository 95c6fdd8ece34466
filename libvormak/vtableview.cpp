/*
 * Sets row striping from the settings and looks after the delegates that are the view's direct
 * children, found by casting each child.
 */
#include "vtableview.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QPointer>
#include <QSettings>

VTableView::VTableView(QWidget* parent)
    : QTableView(parent)
{
    // An unset setting reads as false, so the rows then share one colour.
    setAlternatingRowColors(QSettings().value(QStringLiteral("alternatingRowColors")).toBool());
}

void VTableView::reloadDelegates()
{
    // A copy of the list, so a slot that adds or removes children does not disturb the loop.
    const QObjectList kids = children();
    for (QObject* child : kids) {
        QAbstractItemDelegate* delegate = qobject_cast<QAbstractItemDelegate*>(child);
        if (!delegate)
            continue;
        // Looked up first, so that delegates without the slot cause no warning.
        if (delegate->metaObject()->indexOfMethod("reloadForeignKeys()") >= 0)
            QMetaObject::invokeMethod(delegate, "reloadForeignKeys", Qt::DirectConnection);
    }
    viewport()->update();
}

void VTableView::deleteDelegates()
{
    // Clears only the rows and columns the model has now under the root index; without a model,
    // none.
    if (QAbstractItemModel* m = model()) {
        for (int column = m->columnCount(rootIndex()) - 1; column >= 0; --column)
            setItemDelegateForColumn(column, nullptr);
        for (int row = m->rowCount(rootIndex()) - 1; row >= 0; --row)
            setItemDelegateForRow(row, nullptr);
    }
    QList<QPointer<QAbstractItemDelegate>> doomed;
    const QObjectList kids = children();
    for (QObject* child : kids) {
        QAbstractItemDelegate* delegate = qobject_cast<QAbstractItemDelegate*>(child);
        // The view's general item delegate stays, since cells without their own still use it.
        if (delegate && delegate != itemDelegate())
            doomed.append(delegate);
    }
    // Guarded: deleting one delegate may take another with it.
    for (const QPointer<QAbstractItemDelegate>& delegate : qAsConst(doomed))
        delete delegate.data();
}
