#ifndef MOVIESDB_H
#define MOVIESDB_H

#include <vsqlinit.h>

// The movie plug-in's tables and view, its rows in the core catalogues of
// material types and person roles, and the way up from older versions.
class MoviesDB : public VSqlInit
{
    Q_OBJECT

public:
    explicit MoviesDB(QObject* parent = nullptr);

    void scheme() override;

    static bool updateRoutine1To2(VSqlInit* init, QList<VSqlTable*> tables, QString& error);
};

#endif
