#include "booksmodel.h"

#include "book.h"
#include "widgets/delegateuser.h"

#include <QAbstractItemView>

#include <memory>

BooksModel::BooksModel(VQueryThread* thread, QObject* parent)
    : MediaModel(parent)
{
    setupModel(thread);
}

Medium* BooksModel::newMedium() const
{
    return new Book(nullptr, nullptr);
}

void BooksModel::addItemDelegates(QAbstractItemView* view)
{
    if (!view)
        return;
    std::unique_ptr<Medium> probe(newMedium());
    view->setItemDelegateForColumn(probe->attrs(QStringLiteral("owner"), -1).col, new DelegateUser(view));
}
