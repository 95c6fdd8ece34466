#ifndef LOANMODEL_H
#define LOANMODEL_H

#include "model/sorvanite_global.h"

#include <vabstractitemmodel.h>

#include <QList>
#include <QStringList>

class LoanItem;
class Medium;
class QAbstractItemView;
class QTableView;

// The open loans as a flat table, either of one medium (with a prepared new
// loan when it has none) or of one user, as owner or recipient (with a
// leading column of the medium's title). Ids are shown as numbers; the
// delegates of addItemDelegates() show names.
class LIBSORVANITE_EXPORT LoanModel : public VAbstractItemModel
{
    Q_OBJECT
public:
    // The loans of a user; 0 means the logged-in user.
    explicit LoanModel(unsigned int user, QObject* parent = nullptr);
    // The loans of one medium as `user` sees them.
    LoanModel(Medium* medium, unsigned int user, QObject* parent = nullptr);
    ~LoanModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    LoanItem* loanItemFromIndex(const QModelIndex& index) const;
    void addItemDelegates(QAbstractItemView* view);
    void hideAndResizeColumns(QTableView* view);
    // Stores every loan, going on after a failure; true when all succeeded.
    bool store();
    int indexOf(const QString& title) const;
    bool clear();
    bool reload();

    unsigned int user() const { return m_user; }

protected:
    void init(Medium* medium, unsigned int user, bool perUser);
    void setupHeader();
    void load();

protected slots:
    void itemChanged();

private:
    enum Column { OwnerColumn, RecipientColumn, StateColumn, DueDateColumn, LastChangeColumn };
    // The column of the per-medium form that a column of this model shows;
    // -1 for the medium column.
    int fieldOf(int column) const { return column - (m_mediumColumn ? 1 : 0); }
    LoanItem* newItem();

    QList<LoanItem*> m_items;
    Medium* m_medium = nullptr;
    unsigned int m_user = 0;
    QStringList m_header;
    bool m_mediumColumn = false;
};

#endif
