#ifndef BOOKSMODEL_H
#define BOOKSMODEL_H

#include "model/mediamodel.h"

// The model of a book search.
class BooksModel : public MediaModel
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit BooksModel(VQueryThread* thread, QObject* parent = nullptr);

    Medium* newMedium() const override;
    void addItemDelegates(QAbstractItemView* view) override;
};

#endif
