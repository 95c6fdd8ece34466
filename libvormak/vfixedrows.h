#ifndef VFIXEDROWS_H
#define VFIXEDROWS_H

#include "vormak_global.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// The repair of a table's fixed rows (default rows declared with an id of
// their own, which the program refers to by that id) as a plan: which rows
// move to which id, and which are inserted, decided from what the table
// holds and what refers to it, without a server. The set-up applies a plan
// in one transaction with the rows that refer to the table, so that an
// interruption leaves the table as it was.
namespace VFixedRows {

struct Row {
    qulonglong id = 0;
    QString key; // the first declared column
};

// A column of another table that refers to the table's ids, and the ids its
// rows refer to that matter to the plan: those of fixed rows, and those that
// no row of the table holds.
struct Reference {
    QString table;
    QString column;
    QSet<qulonglong> ids;
};

struct Move {
    qulonglong from = 0;
    qulonglong to = 0;
    bool operator==(const Move& other) const { return from == other.from && to == other.to; }
};

struct LIBVORMAK_EXPORT Plan {
    enum Outcome {
        InPlace, // nothing to do
        Repair,  // the moves, then the inserts
        // Rows refer to a fixed row's id that holds another row: nobody can
        // tell which of the two they mean. `row` is the fixed row, `holds`
        // what its id holds, `table` the table of the referring rows.
        Ambiguous,
        // Rows of `table` refer to `ids`, which no row of the table holds:
        // a repair that was cut off half-way left them.
        Dangling
    };
    Outcome outcome = InPlace;
    QList<Move> moves;          // in this order, each with the rows referring to it
    QList<qulonglong> inserts;  // ids of fixed rows that stand nowhere
    Row row;
    QString holds;
    QString table;
    QList<qulonglong> ids;
};

// The plan for a table whose rows by id are `present`. A fixed row counts as
// in place when its id holds it, or holds a row of its own whose declared
// value is nowhere else (the user renamed it). Rows move first out of the
// fixed ids they block, to ids above every id the table and the plan use,
// and then each misplaced fixed row moves from where it stands to its id.
LIBVORMAK_EXPORT Plan plan(const QList<Row>& fixed, const QMap<qulonglong, QString>& present,
                           const QList<Reference>& references);

}

#endif
