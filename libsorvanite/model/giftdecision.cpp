#include "model/giftdecision.h"

#include "model/mergedecision.h"

#include <QSet>

namespace {

// A gift as one side has it, or absent.
Side giftState(const GiftRows& gifts, unsigned int rowId)
{
    if (!gifts.contains(rowId))
        return Side::absent();
    const GiftRow gift = gifts.value(rowId);
    return QVariant(QVariantList { gift.donor, gift.presentee, gift.given });
}

// Whether a user is a presentee, as one side has it: given or waiting, or
// absent when no gift names the user.
Side presenteeState(const GiftRows& gifts, unsigned int presentee)
{
    Side state = Side::absent();
    for (const GiftRow& gift : gifts) {
        if (gift.presentee != presentee)
            continue;
        if (gift.given)
            return QVariant(true);
        state = QVariant(false);
    }
    return state;
}

// A hand-over finishes this donor's pending gifts to the presentee, or
// writes a gift added here as given at once. False when another user
// handed over or withdrew a gift of it meanwhile.
bool planHandOver(const GiftsAndOwners& loaded, const GiftsAndOwners& now, unsigned int presentee,
                  unsigned int donor, GiftPlan::HandOver* step)
{
    step->presentee = presentee;
    for (auto gift = loaded.gifts.cbegin(); gift != loaded.gifts.cend(); ++gift) {
        if (gift->donor == donor && gift->presentee == presentee && !gift->given)
            step->rows << gift.key();
    }
    const Side given = QVariant(QVariantList { donor, presentee, true });
    if (step->rows.isEmpty()) {
        Side theirs = Side::absent();
        for (auto gift = now.gifts.cbegin(); gift != now.gifts.cend(); ++gift) {
            if (gift->donor == donor && gift->presentee == presentee)
                theirs = giftState(now.gifts, gift.key());
        }
        if (decide(Side::absent(), given, theirs) != Merge::Write)
            return false;
    }
    for (unsigned int row : qAsConst(step->rows)) {
        if (decide(giftState(loaded.gifts, row), given, giftState(now.gifts, row)) != Merge::Write)
            return false;
    }
    // One ownership row: none when another user made the presentee an
    // owner meanwhile.
    const Side owner = Side::presentIf(Ownership::owns(now.owners, presentee));
    const Side ownerThen = Side::presentIf(Ownership::owns(loaded.owners, presentee));
    step->ownership = decide(ownerThen, Side::present(), owner) == Merge::Write;
    return true;
}

}

GiftPlan planGifts(const GiftsAndOwners& loaded, const GiftsAndOwners& now, const PresenteeChoice& mine,
                   unsigned int donor, unsigned int currentUser)
{
    GiftPlan plan;
    auto refuse = [&plan](unsigned int presentee) {
        plan = GiftPlan();
        plan.conflict = presentee;
        return plan;
    };

    QSet<unsigned int> handed;
    for (unsigned int presentee : mine.given) {
        GiftPlan::HandOver step;
        if (!planHandOver(loaded, now, presentee, donor, &step))
            return refuse(presentee);
        for (unsigned int row : qAsConst(step.rows))
            handed.insert(row);
        plan.handOvers << step;
    }

    // A pending gift goes when this user took its presentee off the list or
    // handed the medium over to them, and only while it is as loaded.
    for (auto gift = loaded.gifts.cbegin(); gift != loaded.gifts.cend(); ++gift) {
        if (gift->given || handed.contains(gift.key()) || gift->presentee == currentUser)
            continue;
        const Side then = giftState(loaded.gifts, gift.key());
        const bool listed = mine.presentees.contains(gift->presentee) && !mine.given.contains(gift->presentee);
        switch (decide(then, listed ? then : Side::absent(), giftState(now.gifts, gift.key()))) {
        case Merge::Write:
            plan.withdrawn << gift.key();
            break;
        case Merge::Conflict:
            return refuse(gift->presentee);
        case Merge::Keep:
        case Merge::Take:
        case Merge::Agree:
            break;
        }
    }

    // One who received the medium meanwhile is a conflict.
    for (unsigned int presentee : mine.presentees) {
        if (mine.given.contains(presentee) || namesPresentee(loaded.gifts, presentee))
            continue;
        switch (decide(Side::absent(), QVariant(false), presenteeState(now.gifts, presentee))) {
        case Merge::Write:
            plan.added << presentee;
            break;
        case Merge::Conflict:
            return refuse(presentee);
        case Merge::Keep:
        case Merge::Take:
        case Merge::Agree:
            break;
        }
    }
    return plan;
}

bool namesPresentee(const GiftRows& gifts, unsigned int user)
{
    return !presenteeState(gifts, user).isAbsent();
}

bool receivedMedium(const GiftsAndOwners& rows, unsigned int user)
{
    for (const GiftRow& gift : rows.gifts) {
        if (gift.presentee == user && gift.given)
            return true;
    }
    return Ownership::owns(rows.owners, user);
}

bool stillAwaited(const GiftsAndOwners& rows, unsigned int currentUser)
{
    for (const GiftRow& gift : rows.gifts) {
        if (!gift.given && gift.presentee != currentUser && !receivedMedium(rows, gift.presentee))
            return true;
    }
    return false;
}
