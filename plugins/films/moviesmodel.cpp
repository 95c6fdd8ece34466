/*
 * Gives a media table its empty movies and sets a user delegate on the owner column, whose number
 * is asked of a short-lived movie instead of being fixed here.
 */
#include "moviesmodel.h"

#include "movie.h"
#include "widgets/delegateuser.h"

#include <QAbstractItemView>

#include <memory>

MoviesModel::MoviesModel(VQueryThread* queryThread, QObject* parent)
    : MediaModel(parent)
{
    setupModel(queryThread);
}

Medium* MoviesModel::newMedium() const
{
    return new Movie(nullptr, nullptr);
}

void MoviesModel::addItemDelegates(QAbstractItemView* view)
{
    if (!view)
        return;
    const std::unique_ptr<Medium> prototype(newMedium());
    view->setItemDelegateForColumn(prototype->attrs(QStringLiteral("owner"), -1).col, new DelegateUser(view));
}
