/*
 * Fills a category tree with a fixed sample and shows the media of the clicked category as cards.
 * The constructor sets up both models and the sample; after that a click leads from the tree index
 * to the category, and copies of its media go into the list model.
 */
#include "part/categories.h"

#include "part/category.h"
#include "part/categorymodel.h"

#include "model/mediamodel.h"
#include "model/medium.h"
#include "widgets/delegateshoppingcart.h"

namespace {

// The sample media are loaded at once on the GUI thread; a medium that
// cannot be loaded stays in its category as the load left it.
Medium* loadedMedium(unsigned int id)
{
    // The caller takes ownership; addMedium below passes it on to the category, whose destructor
    // deletes the medium.
    Medium* medium = new Medium(nullptr, nullptr);
    medium->load(id, 0);
    return medium;
}

}

Categories::Categories(QWidget* parent, Qt::WindowFlags f)
    : VWidget(parent, f)
{
    setupUi(this);

    categoryModel = new CategoryModel(this);
    categoryTree->setModel(categoryModel);
    connect(categoryTree, &QAbstractItemView::clicked, this, &Categories::categoryClicked);

    mediaModel = new MediaModel(static_cast<QObject*>(this));
    mediumView->setModel(mediaModel);
    DelegateShoppingCart* delegate = new DelegateShoppingCart(mediaModel, this);
    delegate->setMode(MediumWidget::BrowserMode);
    mediumView->setItemDelegate(delegate);

    Category* books = new Category(QStringLiteral("Buecher"));
    categoryModel->addCategory(books);
    Category* novels = new Category(QStringLiteral("Roman"));
    categoryModel->addCategory(novels, books);
    Category* crime = new Category(QStringLiteral("Krimi"));
    categoryModel->addCategory(crime, books);
    Category* music = new Category(QStringLiteral("Music"));
    categoryModel->addCategory(music);
    categoryModel->addCategory(QStringLiteral("Pop"), music);

    // Media go to categories without children, because newMedia ignores what an inner category
    // holds itself. Each medium is loaded anew for its category, so no two categories share one.
    crime->addMedium(loadedMedium(106));
    crime->addMedium(loadedMedium(11));
    novels->addMedium(loadedMedium(12));
}

void Categories::categoryClicked(QModelIndex index)
{
    // Null when the index stands for no category; label and cards then stay as they are.
    Category* category = categoryModel->itemFromIndex(index);
    if (!category)
        return;
    categoryLabel->setText(category->name());
    // If the model does not clear, nothing is added, so cards of two categories do not mix.
    if (!mediaModel->clear())
        return;
    // The list owns copies; the categories keep their own media.
    const QList<Medium*> media = category->newMedia();
    for (Medium* medium : media)
        mediaModel->addMedium(medium->copyMedium());
}
