#ifndef GIFTDECISION_H
#define GIFTDECISION_H

#include "model/ownerdecision.h"
#include "model/sorvanite_global.h"

#include <QList>
#include <QMap>

// What a store of a medium's gift list writes, decided in memory from the
// gift and ownership rows as loaded here and as stored now;
// MediumGiftWidget reads the rows and writes what is decided here.

// One row of "sorvanite_gifts": who gives to whom, and whether it was
// handed over.
struct GiftRow
{
    unsigned int donor = 0;
    unsigned int presentee = 0;
    bool given = false;
};
// The gifts of one medium, by row id.
using GiftRows = QMap<unsigned int, GiftRow>;

// The gift and ownership rows of one medium.
struct GiftsAndOwners
{
    GiftRows gifts;
    OwnershipRows owners;
};

// What the user chose: the presentees listed and those marked as given, in
// marking order.
struct PresenteeChoice
{
    QList<unsigned int> presentees;
    QList<unsigned int> given;
};

struct GiftPlan
{
    struct HandOver
    {
        unsigned int presentee = 0;
        // This donor's pending gifts handed over; none when the gift is new
        // and written as given at once.
        QList<unsigned int> rows;
        // The presentee gets an ownership row: nobody gave one yet.
        bool ownership = false;
    };
    QList<HandOver> handOvers;
    // Pending gifts withdrawn, by row id.
    QList<unsigned int> withdrawn;
    // New presentees, each to get a pending gift from the donor.
    QList<unsigned int> added;
    // The presentee whose gift another user changed so that this user's
    // change no longer fits: nothing of the store is written. 0 when none.
    unsigned int conflict = 0;
};

// A hand-over happens once: a gift another user handed over or withdrew
// meanwhile is not this user's to hand over, and a presentee another user
// made an owner meanwhile gets no second ownership row. A pending gift goes
// while it is as loaded; a gift to `currentUser`, who is never listed,
// stays. A new presentee gets a gift unless another user's gift waits for
// them already.
LIBSORVANITE_EXPORT GiftPlan planGifts(const GiftsAndOwners& loaded, const GiftsAndOwners& now,
                                       const PresenteeChoice& mine, unsigned int donor, unsigned int currentUser);

// Whether a gift names the user, handed over or not.
LIBSORVANITE_EXPORT bool namesPresentee(const GiftRows& gifts, unsigned int user);
// Whether the user received the medium or owns it.
LIBSORVANITE_EXPORT bool receivedMedium(const GiftsAndOwners& rows, unsigned int user);
// Whether a gift still waits for somebody other than `currentUser` who has
// not received the medium: until then its donor keeps a medium bought only
// as a present.
LIBSORVANITE_EXPORT bool stillAwaited(const GiftsAndOwners& rows, unsigned int currentUser);

#endif
