#ifndef PREFIXREFERENCE_H
#define PREFIXREFERENCE_H

#include <QStringList>

#include <algorithm>

// The manufacturer-prefix derivation walked pair by pair, exactly as the
// rules read. Slow (cubic in the worst case); kept to check the fast one.
namespace PrefixReference {

inline QString commonPrefix(const QString& a, const QString& b)
{
    if (a.size() < 7 || b.size() < 7)
        return QString();
    for (int n = std::min({ int(a.size()), int(b.size()), 9 }); n >= 7; --n) {
        if (a.left(n) == b.left(n))
            return a.left(n);
    }
    return QString();
}

inline QString commonPrefix(const QStringList& list)
{
    for (int i = 0; i < list.size(); ++i) {
        for (int j = i + 1; j < list.size(); ++j) {
            const QString p = commonPrefix(list.at(i), list.at(j));
            if (!p.isEmpty())
                return p;
        }
    }
    return QString();
}

// Removes every entry whose first characters equal the prefix.
inline void removeCovered(QStringList& list, const QString& prefix)
{
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).left(prefix.size()) == prefix)
            list.removeAt(i);
    }
}

inline QStringList commonPrefixes(const QStringList& mins)
{
    if (mins.size() < 2)
        return QStringList();
    QStringList work = mins;
    QStringList first;
    while (!work.isEmpty()) {
        const QString p = commonPrefix(work);
        if (p.isEmpty())
            break;
        first.append(p);
        removeCovered(work, p);
    }
    QStringList second;
    while (!first.isEmpty()) {
        const QString p = commonPrefix(first);
        if (p.isEmpty())
            break;
        second.append(p);
        removeCovered(first, p);
    }
    return second + first;
}

}

#endif
