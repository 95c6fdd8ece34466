/*
 * Merges one field or link three ways: decide compares this user's and the stored state with the
 * loaded one through sameSide, which settles absence first and leaves values to sameStoredValue.
 */
#include "model/mergedecision.h"

#include <QVariantList>

bool sameStoredValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.userType() == QMetaType::QVariantList || b.userType() == QMetaType::QVariantList) {
        if (a.userType() != b.userType())
            return false;
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        for (int i = 0; i < left.size(); ++i) {
            if (!sameStoredValue(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    if (a.userType() == b.userType())
        return a == b;
    // Tried in both directions, as a conversion may fail or lose something one way: the text "5"
    // and the number 5 are alike.
    QVariant converted = b;
    if (converted.convert(a.userType()) && converted == a)
        return true;
    converted = a;
    return converted.convert(b.userType()) && converted == b;
}

bool sameSide(const Side& a, const Side& b)
{
    if (a.isAbsent() || b.isAbsent())
        return a.isAbsent() == b.isAbsent();
    return sameStoredValue(a.value(), b.value());
}

Merge decide(const Side& loaded, const Side& mine, const Side& theirs)
{
    // With 5 loaded, 7 here and 5 there is Write, 7 and 8 is Conflict.
    const bool here = !sameSide(mine, loaded);
    const bool there = !sameSide(theirs, loaded);
    if (!here)
        return there ? Merge::Take : Merge::Keep;
    if (!there)
        return Merge::Write;
    return sameSide(mine, theirs) ? Merge::Agree : Merge::Conflict;
}
