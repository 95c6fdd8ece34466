#include "model/ownerdecision.h"

#include "model/mergedecision.h"

#include <algorithm>

namespace {

// A row as one side has it: its values, or absent.
Side rowState(const OwnershipRows& rows, unsigned int rowId)
{
    return rows.contains(rowId) ? Side(rows.value(rowId).values) : Side::absent();
}

// Whether a user owns the medium, as one side has it: the values of the
// user's first row, or absent.
Side ownerState(const OwnershipRows& rows, unsigned int user)
{
    for (const OwnershipRow& row : rows) {
        if (row.user == user)
            return Side(row.values);
    }
    return Side::absent();
}

}

bool Ownership::owns(const OwnershipRows& rows, unsigned int user)
{
    for (const OwnershipRow& row : rows) {
        if (row.user == user)
            return true;
    }
    return false;
}

OwnerPlan planOwners(const OwnershipRows& loaded, const QSet<unsigned int>& listed, const OwnershipRows& stored)
{
    OwnerPlan plan;
    QSet<unsigned int> loadedUsers;
    for (auto row = loaded.cbegin(); row != loaded.cend(); ++row) {
        loadedUsers.insert(row->user);
        const Side then(row->values);
        const Side mine = listed.contains(row->user) ? then : Side::absent();
        switch (decide(then, mine, rowState(stored, row.key()))) {
        case Merge::Write:
            plan.removed << row.key();
            break;
        case Merge::Conflict:
            plan.conflict = row->user;
            return plan;
        case Merge::Keep:
        case Merge::Take:
        case Merge::Agree:
            break;
        }
    }
    for (unsigned int user : listed) {
        if (loadedUsers.contains(user))
            continue;
        // This user asks for the ownership, not for the values of the row.
        const Side theirs = ownerState(stored, user);
        const Side mine = theirs.isAbsent() ? Side::present() : theirs;
        if (decide(Side::absent(), mine, theirs) == Merge::Write)
            plan.added << user;
    }
    std::sort(plan.added.begin(), plan.added.end());
    return plan;
}
