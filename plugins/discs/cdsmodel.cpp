/*
 * Sets up the list model for discs. Column numbers are not fixed here but asked from a temporary
 * disc by attribute name, so they follow the attributes of CD.
 */
#include "cdsmodel.h"

#include "cd.h"

#include "widgets/delegateuser.h"

#include <QAbstractItemView>

#include <memory>

CDsModel::CDsModel(VQueryThread* thread, QObject* parent)
    : MediaModel(parent)
{
    init(thread);
}

CDsModel::CDsModel(VQueryThread* thread)
    : MediaModel(static_cast<QObject*>(nullptr))
{
    init(thread);
}

void CDsModel::init(VQueryThread* thread)
{
    setupModel(thread);
    std::unique_ptr<CD> prototype(new CD(thread, nullptr));
    const int column = prototype->attrs(QStringLiteral("track"), -1).col;
    // A negative column means there is none to hide.
    if (column >= 0)
        m_hiddenColumns.append(column);
}

Medium* CDsModel::newMedium() const
{
    return new CD(nullptr, nullptr);
}

void CDsModel::addItemDelegates(QAbstractItemView* view)
{
    if (!view)
        return;
    std::unique_ptr<Medium> prototype(newMedium());
    const int column = prototype->attrs(QStringLiteral("owner"), -1).col;
    // The view does not take ownership of a delegate, so the view is made its parent and deletes
    // it.
    if (column >= 0)
        view->setItemDelegateForColumn(column, new DelegateUser(view));
}
