#ifndef DBINIT_H
#define DBINIT_H

#include <vsqlinit.h>

#include <QList>
#include <QString>

class VSqlTable;

// The core schema: its tables, default rows and views, and the routines that
// bring databases of older versions up to the current one.
class DBInit : public VSqlInit
{
    Q_OBJECT

public:
    DBInit(QObject* parent, QString user, QString host, QString database, QString driver, QString password);
    ~DBInit() override;

    void scheme() override;

    static bool updateFrom3To4(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom5To6(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom6To7(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom7To8(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom9To10(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom10To11(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom14To15(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
    static bool updateFrom16To17(VSqlInit* schema, QList<VSqlTable*> tables, QString& error);
};

#endif
