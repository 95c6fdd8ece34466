#include "model/childdecision.h"

#include "model/mergedecision.h"

#include <QSet>

QVector<ChildMatch> matchLinks(const QVector<ChildKey>& children, const QMap<unsigned int, unsigned int>& linkedNow)
{
    QVector<ChildMatch> matches(children.size());
    QSet<unsigned int> claimed;
    // Those that stay first: a removal then takes no row along that another
    // child holds too.
    for (const bool removing : { false, true }) {
        for (int i = 0; i < children.size(); ++i) {
            const ChildKey& child = children.at(i);
            if (child.removing != removing || child.link == 0 || !linkedNow.contains(child.link)
                || claimed.contains(child.link))
                continue;
            matches[i].theirLink = child.link;
            claimed.insert(child.link);
        }
    }
    for (int i = 0; i < children.size(); ++i) {
        const ChildKey& child = children.at(i);
        if (child.link != 0 || child.medium == 0)
            continue;
        for (auto it = linkedNow.cbegin(); it != linkedNow.cend(); ++it) {
            if (it.value() == child.medium && !claimed.contains(it.key())) {
                matches[i].theirLink = it.key();
                claimed.insert(it.key());
                break;
            }
        }
    }
    // A medium stands on the parent by a stored row, or by the first child
    // that a store links now.
    QSet<unsigned int> standing;
    for (int i = 0; i < children.size(); ++i) {
        const ChildKey& child = children.at(i);
        if (!child.removing && child.medium != 0 && matches.at(i).theirLink != 0)
            standing.insert(child.medium);
    }
    for (int i = 0; i < children.size(); ++i) {
        const ChildKey& child = children.at(i);
        if (child.removing || child.link != 0 || child.medium == 0 || matches.at(i).theirLink != 0)
            continue;
        if (standing.contains(child.medium))
            matches[i].twin = true;
        else
            standing.insert(child.medium);
    }
    return matches;
}

ChildStep decideChild(const ChildState& child)
{
    // Its medium is on the parent already, and two media are linked once.
    if (child.twin)
        return ChildStep::Leave;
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
