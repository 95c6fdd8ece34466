#ifndef CATEGORYMODEL_H
#define CATEGORYMODEL_H

#include <QAbstractItemModel>
#include <QList>

class Category;

// The category tree as a read-only model of one column. Each index carries
// its Category as internal pointer. The model owns the roots, and through
// them the whole tree.
class CategoryModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit CategoryModel(QObject* parent = nullptr);
    ~CategoryModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Takes ownership of the category; without parent it becomes a root.
    void addCategory(Category* category, Category* parent = nullptr);
    void addCategory(QString name, Category* parent = nullptr);
    Category* itemFromIndex(const QModelIndex& index) const;
    QModelIndex indexOfItem(Category* category) const;

private slots:
    void catChanged(Category* category);

private:
    static Category* categoryOf(const QModelIndex& index);

    QList<Category*> rootCategories;
};

#endif
