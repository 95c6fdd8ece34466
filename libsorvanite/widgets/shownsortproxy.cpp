/*
 * Compares rows by the text the column's delegate displays, falling back to the plain value order
 * where there is no such delegate or it changes nothing. If id 1 shows "DVD" and id 2 "Book", Book
 * sorts first.
 */
#include "widgets/shownsortproxy.h"

#include <QAbstractItemView>
#include <QStyledItemDelegate>

ShownSortProxy::ShownSortProxy(QAbstractItemView* view)
    : QSortFilterProxyModel(view)
    , m_view(view)
{
}

bool ShownSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    auto* delegate =
        qobject_cast<QStyledItemDelegate*>(m_view ? m_view->itemDelegateForColumn(left.column()) : nullptr);
    if (!delegate)
        return QSortFilterProxyModel::lessThan(left, right);
    // The qualified displayText() calls below bypass the delegate's override and give the default
    // text to compare with.
    const QVariant leftValue = left.data(sortRole());
    const QVariant rightValue = right.data(sortRole());
    const QLocale locale = m_view->locale();
    const QString leftShown = delegate->displayText(leftValue, locale);
    const QString rightShown = delegate->displayText(rightValue, locale);
    // A delegate that shows the value as it is: numbers stay in their order.
    if (leftShown == delegate->QStyledItemDelegate::displayText(leftValue, locale)
        && rightShown == delegate->QStyledItemDelegate::displayText(rightValue, locale))
        return QSortFilterProxyModel::lessThan(left, right);
    // A locale-aware comparison leaves the proxy's case sensitivity out of account.
    const int order = isSortLocaleAware() ? QString::localeAwareCompare(leftShown, rightShown)
                                          : QString::compare(leftShown, rightShown, sortCaseSensitivity());
    return order < 0;
}
