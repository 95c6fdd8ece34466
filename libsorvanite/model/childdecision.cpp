#include "model/childdecision.h"

#include "model/mergedecision.h"

#include <QSet>

QVector<unsigned int> matchLinks(const QVector<ChildKey>& children, const QMap<unsigned int, unsigned int>& linkedNow)
{
    QVector<unsigned int> theirs(children.size(), 0);
    QSet<unsigned int> claimed;
    for (int i = 0; i < children.size(); ++i) {
        const unsigned int link = children.at(i).link;
        if (link != 0 && linkedNow.contains(link)) {
            theirs[i] = link;
            claimed.insert(link);
        }
    }
    for (int i = 0; i < children.size(); ++i) {
        const ChildKey& child = children.at(i);
        if (child.link != 0 || child.medium == 0)
            continue;
        for (auto it = linkedNow.cbegin(); it != linkedNow.cend(); ++it) {
            if (it.value() == child.medium && !claimed.contains(it.key())) {
                theirs[i] = it.key();
                claimed.insert(it.key());
                break;
            }
        }
    }
    return theirs;
}

ChildStep decideChild(const ChildState& child)
{
    const Side theirs = child.theirLink != 0 ? Side(child.theirPlace) : Side::absent();
    const Side mine = child.removing ? Side::absent() : Side(child.place);
    // Where it is not known where a linked child was, what is stored stands
    // for it: another user's move cannot be told.
    Side loaded = Side::absent();
    if (child.link != 0)
        loaded = child.loadedPlace ? Side(*child.loadedPlace) : child.theirLink != 0 ? theirs : Side(child.place);

    switch (decide(loaded, mine, theirs)) {
    case Merge::Conflict:
        return ChildStep::Refuse;
    case Merge::Write:
        return child.removing ? ChildStep::Unlink : ChildStep::Write;
    case Merge::Take:
        if (child.removing || child.theirLink == 0)
            return ChildStep::Leave;
        return ChildStep::TakePlace;
    case Merge::Keep:
    case Merge::Agree:
        break;
    }
    if (child.removing)
        return ChildStep::Leave;
    if (child.link == 0 && child.theirLink != 0)
        return ChildStep::TakeLink;
    return ChildStep::Keep;
}
