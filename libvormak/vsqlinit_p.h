#ifndef VSQLINIT_P_H
#define VSQLINIT_P_H

// What the set-up's files share: vsqlinit.cpp surveys a database, checks
// the rights and takes the claim (vsetuplock.cpp); vsqlinitwalk.cpp carries
// out the surveyed work. Not part of the library's interface.

#include "vfixedrows.h"
#include "vsqlinit.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QSqlDatabase;
class QSqlQuery;

namespace VSqlInitShared {

extern const char VersionTable[];

// An identifier in backquotes.
QString bq(const QString& identifier);
bool run(QSqlDatabase& db, const QString& sql, QString& dbError, QSqlError* failure = nullptr);
bool runBound(QSqlQuery& q, const QString& sql, const QVariantList& values, QString& dbError,
              QSqlError* failure = nullptr);
bool containsName(const QStringList& names, const QString& name);
// What a failed read met. A statement on a connection that was closed
// meanwhile fails without an error of its own: that connection is lost.
QSqlError failureOf(const QSqlError& met, const QSqlDatabase& db);
QString versionTableStatement();

// A default row declared with an id of its own: the program refers to the
// row by that id, so it must hold it whatever numbers the server hands out.
QList<VFixedRows::Row> fixedRows(const VSqlTable* table);
using References = QList<QPair<QString, QString>>; // table, column
// What refers to a table with fixed rows, and the plan of its repair. With
// `lock`, within a transaction, the table's rows are locked as they are read.
bool readFixedRows(QSqlDatabase& db, const VSqlTable* table, bool lock, References& referring, VFixedRows::Plan& plan,
                   QSqlError& failure);
// Why a plan cannot be carried out, for the user to set right by hand.
QString planRefusal(const VSqlTable* table, const VFixedRows::Plan& plan);

}

// The database's tables and their columns, read so that a failure is
// told: the driver's own look-ups answer "none" when they fail, which makes
// a table that is there look missing.
struct VSqlInit::Present {
    QStringList tables;
    QHash<QString, QStringList> columns; // by the table's name in lower case

    bool hasTable(const QString& name) const { return VSqlInitShared::containsName(tables, name); }
    bool hasColumn(const QString& table, const QString& column) const
    {
        return VSqlInitShared::containsName(columns.value(table.toLower()), column);
    }
};


#endif
