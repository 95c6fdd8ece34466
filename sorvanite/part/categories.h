#ifndef CATEGORIES_H
#define CATEGORIES_H

#include "ui_categories.h"

#include <vwidget.h>

class CategoryModel;
class MediaModel;

// The category browser: a tree of categories and, beside it, the media of
// the chosen one as cards. The tree is a fixed sample built anew with every
// window; nothing of it is stored.
class Categories : public VWidget, public Ui::Categories
{
    Q_OBJECT

public:
    explicit Categories(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

private slots:
    void categoryClicked(QModelIndex index);

private:
    CategoryModel* categoryModel = nullptr;
    MediaModel* mediaModel = nullptr;
};

#endif
