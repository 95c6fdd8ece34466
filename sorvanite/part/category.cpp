/*
 * Keeps a tree of named categories with their media and answers queries about the media below a
 * node. A category owns its children and media and deletes them with itself, while the parent is a
 * mere back pointer. Changes are announced through the changed signal.
 */
#include "part/category.h"

#include "model/medium.h"

// The parent is only remembered: it does not list this category as a child until addSubCategory is
// called, and it is not the QObject parent.
Category::Category(QString name, Category* parent)
    : QObject(nullptr)
{
    parentCategory = parent;
    m_name = name;
}

// Deleting the children runs this destructor for each of them, so the whole branch goes.
Category::~Category()
{
    qDeleteAll(subCategoryList);
    subCategoryList.clear();
    qDeleteAll(media);
    media.clear();
}

QString Category::name() const
{
    return m_name;
}

Category* Category::parent() const
{
    return parentCategory;
}

void Category::setName(QString name)
{
    m_name = name;
    emit changed(this);
}

// Sets the back pointer alone; the child lists of the old and new parent stay unchanged.
void Category::setParent(Category* parent)
{
    parentCategory = parent;
    emit changed(this);
}

// Takes ownership, so a medium may be added once and to one category; otherwise it would be
// deleted twice.
void Category::addMedium(Medium* medium)
{
    media.append(medium);
    emit changed(this);
}

void Category::addSubCategory(Category* child)
{
    // The child emits changed here, before it is in the list; the signal of this category follows
    // when both directions are linked.
    child->setParent(this);
    subCategoryList.append(child);
    emit changed(this);
}

QList<Category*> Category::subCategories() const
{
    return subCategoryList;
}

bool Category::haveSubCategories() const
{
    return !subCategoryList.isEmpty();
}

// An inner node's own media are neither shown nor counted.
QList<Medium*> Category::newMedia() const
{
    if (subCategoryList.isEmpty())
        return media;
    QList<Medium*> all;
    for (const Category* sub : subCategoryList)
        all += sub->newMedia();
    return all;
}

// Follows the same recursion as newMedia, so the number equals the length of that list.
int Category::numNewMedia() const
{
    if (subCategoryList.isEmpty())
        return media.size();
    int count = 0;
    for (const Category* sub : subCategoryList)
        count += sub->numNewMedia();
    return count;
}

// Counts in the order of newMedia and returns null outside the range. With children of 2 and 3
// media, index 3 misses the first, becomes 3 - 2 = 1 and finds the second medium of the second
// child.
Medium* Category::newMedium(int index) const
{
    if (subCategoryList.isEmpty())
        return index >= 0 && index < media.size() ? media.at(index) : nullptr;
    for (const Category* sub : subCategoryList) {
        if (Medium* found = sub->newMedium(index))
            return found;
        index -= sub->newMedia().size();
    }
    return nullptr;
}

// Compares the name alone, so categories with different media or parents can be equal.
bool Category::operator==(const Category& other) const
{
    return m_name == other.m_name;
}

bool Category::operator!=(const Category& other) const
{
    return !(*this == other);
}
