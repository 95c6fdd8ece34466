/*
 * Lets Qt views show the Category tree as a single column. index() stores the Category pointer in
 * the index and categoryOf() takes it back out, so the other methods work from a category and not
 * from a row number. The way up goes through indexOfItem(), which searches the list that holds the
 * category. An invalid index stands for the level above the roots, whose rows are rootCategories.
 */
#include "part/categorymodel.h"

#include "part/category.h"

CategoryModel::CategoryModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

CategoryModel::~CategoryModel()
{
    qDeleteAll(rootCategories);
}

// The category of a valid index; null otherwise.
Category* CategoryModel::categoryOf(const QModelIndex& index)
{
    if (index.row() < 0 || index.column() < 0 || !index.model())
        return nullptr;
    return static_cast<Category*>(index.internalPointer());
}

QModelIndex CategoryModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0)
        return QModelIndex();
    // A valid parent makes the row count among its children, an invalid one among the roots. A row
    // out of range gives an invalid index and never reads past the list.
    if (Category* parentCategory = categoryOf(parent)) {
        const QList<Category*> subs = parentCategory->subCategories();
        if (row >= 0 && row < subs.size())
            return createIndex(row, 0, subs.at(row));
        return QModelIndex();
    }
    if (row >= 0 && row < rootCategories.size())
        return createIndex(row, 0, rootCategories.at(row));
    return QModelIndex();
}

QModelIndex CategoryModel::parent(const QModelIndex& index) const
{
    Category* category = categoryOf(index);
    if (!category || !category->parent())
        return QModelIndex();
    return indexOfItem(category->parent());
}

int CategoryModel::rowCount(const QModelIndex& parent) const
{
    if (Category* category = categoryOf(parent))
        return category->subCategories().size();
    return rootCategories.size();
}

int CategoryModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant CategoryModel::data(const QModelIndex& index, int role) const
{
    Category* category = categoryOf(index);
    if (!category || role != Qt::DisplayRole)
        return QVariant();
    // A category "Books" with 3 new media is shown as "Books (3)", one without new media as plain
    // "Books".
    const int count = category->numNewMedia();
    if (count < 1)
        return category->name();
    return QStringLiteral("%1 (%2)").arg(category->name()).arg(count);
}

QVariant CategoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Category");
    return QVariant();
}

void CategoryModel::addCategory(Category* category, Category* parent)
{
    emit layoutAboutToBeChanged();
    if (parent)
        parent->addSubCategory(category);
    else
        rootCategories.append(category);
    emit layoutChanged();
    connect(category, &Category::changed, this, &CategoryModel::catChanged);
}

void CategoryModel::addCategory(QString name, Category* parent)
{
    addCategory(new Category(name, parent), parent);
}

Category* CategoryModel::itemFromIndex(const QModelIndex& index) const
{
    return categoryOf(index);
}

QModelIndex CategoryModel::indexOfItem(Category* category) const
{
    if (!category)
        return QModelIndex();
    // The row is not stored anywhere but searched on each call, so it stays right when siblings
    // are added. A category missing from its list gives -1 and thus an invalid index.
    const int row = category->parent() ? category->parent()->subCategories().indexOf(category)
                                       : rootCategories.indexOf(category);
    if (row < 0)
        return QModelIndex();
    return createIndex(row, 0, category);
}

void CategoryModel::catChanged(Category* category)
{
    const QModelIndex index = indexOfItem(category);
    emit dataChanged(index, index);
}
