#ifndef CHILDDECISION_H
#define CHILDDECISION_H

#include "model/sorvanite_global.h"

#include <QMap>
#include <QVariant>
#include <QVector>

#include <optional>

// What a parent's store does with each of its child media, decided in
// memory from the link rows read for it; MediaModel::store reads the rows
// and writes what is decided here.

// A child as this user has it: its link row as loaded or stored here (0 when
// it is not linked here yet), its medium (0 for a new one), and whether this
// user took it off the parent.
struct ChildKey
{
    unsigned int link = 0;
    unsigned int medium = 0;
    bool removing = false;
};

// What the link rows stored now say of one child.
struct ChildMatch
{
    // The row that stands for it (0 for none): its own while it is there;
    // for a child not linked here, one another user made for the same
    // medium. No row stands for two children: of two that hold one row, the
    // one that stays keeps it.
    unsigned int theirLink = 0;
    // Not linked here, and its medium stands on the parent already by another
    // child that stays: a parent holds a medium once.
    bool twin = false;
};

// Each child's match, in the children's order. `linkedNow` maps each stored
// link row to its child medium.
LIBSORVANITE_EXPORT QVector<ChildMatch> matchLinks(const QVector<ChildKey>& children,
                                                   const QMap<unsigned int, unsigned int>& linkedNow);

// One child on the three sides. Places are as the model compares them
// (MediaModel::normalPlace); children without places all have the same one.
struct ChildState
{
    unsigned int link = 0;      // this user's link row; 0 when not linked here
    unsigned int theirLink = 0; // the stored link row that stands for it; 0 when none
    bool removing = false;      // this user took it off the parent
    bool twin = false;          // its medium stands on the parent by another child
    QVariant place;             // its place here now
    QVariant theirPlace;        // the place stored with theirLink
    // Where it was when loaded here; unknown for a child loaded without it.
    std::optional<QVariant> loadedPlace;
};

enum class ChildStep {
    Refuse,    // both changed it, differently: nothing of the save is written
    Write,     // changed here only: a new medium is stored, its link and place written
    Unlink,    // removed here only: its link row goes, and it leaves the list
    Leave,     // it leaves the list and nothing is written: removed on both
               // sides, added and removed here, removed by the other user,
               // or added a second time
    TakePlace, // moved by the other user only: their place is taken here
    TakeLink,  // linked by both alike: the other user's link row becomes its own
    Keep       // nothing to write
};

// A child another user removed and this user left alone stays removed; a
// medium both linked, or one added twice, is linked once; a child moved or
// removed on both sides differently refuses the save.
LIBSORVANITE_EXPORT ChildStep decideChild(const ChildState& child);

#endif
