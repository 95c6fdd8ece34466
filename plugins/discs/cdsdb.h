#ifndef CDSDB_H
#define CDSDB_H

#include <vsqlinit.h>

// The tables and views of the disc plug-in and the steps from older versions.
class CDsDB : public VSqlInit
{
    Q_OBJECT

public:
    explicit CDsDB(QObject* parent = nullptr);

    void scheme() override;

    static bool updateFrom4To5(VSqlInit* init, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom6To7(VSqlInit* init, QList<VSqlTable*> tables, QString& error);

private:
    // Their row changes, carried out in one transaction with the version.
    static bool changesFrom4To5(VSqlInit* init, QList<VSqlTable*> tables, QString& error);
    static bool changesFrom6To7(VSqlInit* init, QList<VSqlTable*> tables, QString& error);
};

#endif
