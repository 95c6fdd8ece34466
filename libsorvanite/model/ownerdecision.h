#ifndef OWNERDECISION_H
#define OWNERDECISION_H

#include "model/sorvanite_global.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QVariant>
#include <QVariantList>

// Which ownership rows of a medium a store of its owner list removes and
// which users it adds, decided in memory from the rows as loaded here and as
// stored now; MediumOwnerWidget reads the rows and writes what is decided.

// One row of "sorvanite_userownmaterials" as the owner and gift lists compare
// it with what they loaded: its user and the values that go with the row
// (bought price, its currency, rating, wish, gift-only and literature-only),
// in that order.
struct OwnershipRow
{
    unsigned int user = 0;
    QVariantList values;
};
// The ownership rows of one medium, by row id.
using OwnershipRows = QMap<unsigned int, OwnershipRow>;

namespace Ownership {

// In the order of the ownership row's columns (MediumColumns::ownership()).
enum Value { BoughtPrice, Currency, Evaluation, Wish, GiftOnly, LiteratureOnly };

LIBSORVANITE_EXPORT bool owns(const OwnershipRows& rows, unsigned int user);

}

// What one store of the owner list writes.
struct OwnerPlan
{
    // The rows this user removed, still as loaded on the other side.
    QList<unsigned int> removed;
    // The users this user added who have no row yet, in id order.
    QList<unsigned int> added;
    // A user whose row another user changed while this user removed it:
    // nothing of the store is written. 0 when none.
    unsigned int conflict = 0;
};

// `listed` are this user's owners now. A row this user removed goes only
// while it is as loaded; a user this user added gets a row unless another
// user gave one meanwhile. What another user added, changed or removed and
// this user left alone stays theirs.
LIBSORVANITE_EXPORT OwnerPlan planOwners(const OwnershipRows& loaded, const QSet<unsigned int>& listed,
                                         const OwnershipRows& stored);

#endif
