#ifndef MOVIESMODEL_H
#define MOVIESMODEL_H

#include "model/mediamodel.h"

// The table of a movie search: one movie per row, in the movie's columns.
class MoviesModel : public MediaModel
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit MoviesModel(VQueryThread* queryThread, QObject* parent = nullptr);

    Medium* newMedium() const override;
    void addItemDelegates(QAbstractItemView* view) override;
};

#endif
