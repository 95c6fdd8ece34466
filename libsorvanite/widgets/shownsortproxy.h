#ifndef SHOWNSORTPROXY_H
#define SHOWNSORTPROXY_H

#include "model/sorvanite_global.h"

#include <QPointer>
#include <QSortFilterProxyModel>

class QAbstractItemView;

// Sorts a view's rows by the texts its delegates show: a column that holds
// ids and shows names (the type or the owner of a medium) is ordered by the
// names the user reads, not by the ids behind them. Columns whose delegate
// shows the value itself keep the plain order of their values.
class LIBSORVANITE_EXPORT ShownSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    // The view whose delegates show the columns; also the proxy's parent.
    explicit ShownSortProxy(QAbstractItemView* view);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QPointer<QAbstractItemView> m_view;
};

#endif
