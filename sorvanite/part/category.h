#ifndef CATEGORY_H
#define CATEGORY_H

#include <QList>
#include <QObject>
#include <QString>

class Medium;

// A node of the category tree. A leaf holds media; an inner node stands for
// the media of the leaves beneath it. The tree owns its nodes, so a node has
// no QObject parent.
class Category : public QObject
{
    Q_OBJECT

public:
    Category(QString name, Category* parent = nullptr);
    ~Category() override;

    QString name() const;
    Category* parent() const;
    void setName(QString name);
    void setParent(Category* parent);

    // Takes ownership of the medium.
    void addMedium(Medium* medium);
    // Takes ownership of the child and becomes its parent.
    void addSubCategory(Category* child);
    QList<Category*> subCategories() const;
    bool haveSubCategories() const;

    QList<Medium*> newMedia() const;
    int numNewMedia() const;
    Medium* newMedium(int index) const;

    bool operator==(const Category& other) const;
    bool operator!=(const Category& other) const;

signals:
    void changed(Category* iam);

private:
    QList<Medium*> media;
    Category* parentCategory = nullptr;
    QList<Category*> subCategoryList;
    QString m_name;
};

#endif
