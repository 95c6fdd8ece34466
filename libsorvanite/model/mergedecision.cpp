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
    QVariant converted = b;
    if (converted.convert(a.userType()) && converted == a)
        return true;
    converted = a;
    return converted.convert(b.userType()) && converted == b;
}

Merge decide(const QVariant& loaded, const QVariant& mine, const QVariant& theirs)
{
    const bool here = !sameStoredValue(mine, loaded);
    const bool there = !sameStoredValue(theirs, loaded);
    if (!here)
        return there ? Merge::Take : Merge::Keep;
    if (!there)
        return Merge::Write;
    return sameStoredValue(mine, theirs) ? Merge::Agree : Merge::Conflict;
}
