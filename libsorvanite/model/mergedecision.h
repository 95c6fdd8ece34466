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

// `loaded` is the value when this user loaded it, `mine` this user's value
// now and `theirs` the stored value now. A value that is not there (a link
// not linked, a removed row) is an invalid QVariant; where that must differ
// from a NULL, present values are lists.
LIBSORVANITE_EXPORT Merge decide(const QVariant& loaded, const QVariant& mine, const QVariant& theirs);

// Two values of one column from different sides: as bound, or as the server
// gives them back (a date bound as text comes back as a date). NULLs of any
// type are alike, lists are compared entry by entry.
LIBSORVANITE_EXPORT bool sameStoredValue(const QVariant& a, const QVariant& b);

#endif
