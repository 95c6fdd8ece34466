/*
 * Works out the plan on a copy of the table's rows, in this order: dangling references, misplaced
 * rows, ambiguous references, moves and inserts. The early returns leave moves and inserts empty,
 * so the caller gets either a reason not to repair or a complete repair.
 */
#include "vfixedrows.h"

#include <algorithm>

namespace VFixedRows {

Plan plan(const QList<Row>& fixed, const QMap<qulonglong, QString>& present, const QList<Reference>& references)
{
    Plan out;
    // A cut-off repair first: until those rows are set right, no move can
    // tell what they mean.
    for (const Reference& reference : references) {
        QList<qulonglong> nowhere;
        for (qulonglong id : reference.ids) {
            if (!present.contains(id))
                nowhere.append(id);
        }
        if (nowhere.isEmpty())
            continue;
        // A QSet has no fixed order; sorting keeps the reported ids in a stable one.
        std::sort(nowhere.begin(), nowhere.end());
        out.outcome = Plan::Dangling;
        out.table = reference.table;
        out.ids = nowhere;
        return out;
    }

    QSet<QString> declared;
    QSet<qulonglong> fixedIds;
    for (const Row& row : fixed) {
        declared.insert(row.key);
        fixedIds.insert(row.id);
    }
    auto heldElsewhere = [&](const QString& key) {
        for (auto it = present.constBegin(); it != present.constEnd(); ++it) {
            if (it.value() == key)
                return true;
        }
        return false;
    };
    QList<Row> misplaced;
    for (const Row& row : fixed) {
        const auto at = present.constFind(row.id);
        if (at != present.constEnd() && at.value() == row.key)
            continue;
        // With fixed row 1 "A", a table of 1 "X" alone counts as renamed. If 5 "A" stands there
        // too, row 1 is misplaced: the plan moves 1 to 6, then 5 to 1.
        if (at != present.constEnd() && !declared.contains(at.value()) && !heldElsewhere(row.key))
            continue;
        misplaced.append(row);
    }
    if (misplaced.isEmpty())
        return out;

    for (const Row& row : qAsConst(misplaced)) {
        const auto at = present.constFind(row.id);
        if (at == present.constEnd())
            continue;
        for (const Reference& reference : references) {
            if (reference.ids.contains(row.id)) {
                out.outcome = Plan::Ambiguous;
                out.row = row;
                out.holds = at.value();
                out.table = reference.table;
                return out;
            }
        }
    }

    out.outcome = Plan::Repair;
    QMap<qulonglong, QString> rows = present;
    // Above the ids of the table and of the fixed rows, so a row moved aside never lands on an id
    // still needed.
    qulonglong free = rows.isEmpty() ? 1 : rows.lastKey() + 1;
    for (const Row& row : fixed)
        free = qMax(free, row.id + 1);
    auto move = [&](qulonglong from, qulonglong to) {
        out.moves.append({ from, to });
        rows.insert(to, rows.take(from));
    };
    // All blocked ids are cleared before one is filled, which lets rows swap: 1 "B", 2 "A" becomes
    // 1 "A", 2 "B" by the moves 1 to 3, 2 to 4, 4 to 1, 3 to 2.
    for (const Row& row : qAsConst(misplaced)) {
        if (rows.contains(row.id))
            move(row.id, free++);
    }
    for (const Row& row : qAsConst(misplaced)) {
        qulonglong from = 0;
        for (auto it = rows.constBegin(); it != rows.constEnd() && from == 0; ++it) {
            // Of several rows with the key, the one with the lowest id is taken. Rows on fixed ids
            // are passed over, as those are in place by now.
            if (it.value() == row.key && !fixedIds.contains(it.key()))
                from = it.key();
        }
        if (from) {
            move(from, row.id);
        } else {
            out.inserts.append(row.id);
            rows.insert(row.id, row.key);
        }
    }
    return out;
}

}
