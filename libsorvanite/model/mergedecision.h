#ifndef MERGEDECISION_H
#define MERGEDECISION_H

#include "model/sorvanite_global.h"

#include <QVariant>

// What a save does with one thing of a medium that this user and another
// may both have changed since it was loaded here: a field, a link in a list,
// a child medium on its parent.
enum class Merge {
    Keep,     // nobody changed it: nothing to write
    Write,    // changed here only: this user's value is written
    Take,     // changed by the other user only: theirs stays and is taken here
    Agree,    // both changed it alike: nothing to write
    Conflict  // both changed it, differently: the save is refused
};

// One side's state of such a thing: there, with a value (which may be a
// NULL, or nothing more than being there, as a link of a list is), or not
// there at all (a link not linked, a child not on its parent, a removed row).
class Side
{
public:
    // Absent, as absent() is; there for the test tables' columns.
    Side() = default;
    // There with `value`; a NULL is a value like any other.
    Side(const QVariant& value)
        : m_value(value)
        , m_present(true)
    {
    }

    static Side absent() { return Side(); }
    // There, and nothing more to tell: a link that is linked.
    static Side present() { return Side(QVariant()); }
    static Side presentIf(bool present) { return present ? Side::present() : absent(); }

    bool isAbsent() const { return !m_present; }
    // Of a side that is there.
    const QVariant& value() const { return m_value; }

private:
    QVariant m_value;
    bool m_present = false;
};

// `loaded` is the thing when this user loaded it, `mine` this user's now and
// `theirs` what is stored now.
LIBSORVANITE_EXPORT Merge decide(const Side& loaded, const Side& mine, const Side& theirs);

// Two sides alike: both absent, or both there with the same stored value.
LIBSORVANITE_EXPORT bool sameSide(const Side& a, const Side& b);

// Two values of one column from different sides: as bound, or as the server
// gives them back (a date bound as text comes back as a date). NULLs of any
// type are alike, lists are compared entry by entry.
LIBSORVANITE_EXPORT bool sameStoredValue(const QVariant& a, const QVariant& b);

#endif
