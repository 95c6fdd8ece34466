#include "eanvalidator.h"

#include <minrules.h>

#include <QHash>
#include <QVector>

#include <algorithm>

namespace {

const int MinPrefix = 7;
const int MaxPrefix = 9;

int eanChecksum(const QString& ean)
{
    QString body = MinRules::strip(ean, false);
    if (body.size() == 8 || body.size() == 13)
        body.chop(1);
    if (body.size() != 7 && body.size() != 12)
        return -1;
    return MinRules::mod10Check(body);
}

QString checkText(const QString& text)
{
    return MinRules::checkDigitText(eanChecksum(text));
}

const MinRules::MinFormat Format = { false, 8, 13, &checkText };

int commonLength(const QString& a, const QString& b)
{
    const int limit = std::min({ int(a.size()), int(b.size()), MaxPrefix });
    int n = 0;
    while (n < limit && a.at(n) == b.at(n))
        ++n;
    return n;
}

struct Pass
{
    QStringList prefixes; // in the order the pair search finds them
    QStringList rest;     // entries that no prefix covered, in list order
};

// One pass of the derivation: repeatedly take the first pair (i < j, i and
// then j smallest) with a common prefix of at least 7 characters, keep that
// prefix and drop every entry beginning with it.
//
// Walking the list pair by pair costs O(n^2) per prefix because entries
// without partner stay in front. Entries with different first 7 characters
// never pair and a prefix only removes entries of its own group, so each
// group is played out on its own; the pair search always serves the group
// whose first open entry comes first, so ordering the steps of all groups by
// that entry gives the same sequence.
Pass derivationPass(const QStringList& list)
{
    struct Step
    {
        int first;
        QString prefix;
    };
    QVector<Step> steps;
    QVector<bool> removed(list.size(), false);

    QHash<QString, QVector<int>> groups;
    QVector<QString> groupOrder;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).size() < MinPrefix)
            continue;
        const QString key = list.at(i).left(MinPrefix);
        auto it = groups.find(key);
        if (it == groups.end()) {
            groupOrder.append(key);
            it = groups.insert(key, QVector<int>());
        }
        it->append(i);
    }

    for (const QString& key : qAsConst(groupOrder)) {
        const QVector<int>& members = groups[key];
        if (members.size() < 2)
            continue;
        // Members by their 8 and 9 first characters: a longer prefix removes
        // exactly one such bucket, so every member is visited at most twice.
        QHash<QString, QVector<int>> byLength[2];
        for (int m : members) {
            for (int length = MinPrefix + 1; length <= MaxPrefix; ++length) {
                if (list.at(m).size() >= length)
                    byLength[length - MinPrefix - 1][list.at(m).left(length)].append(m);
            }
        }
        int pos = 0;
        for (;;) {
            while (pos < members.size() && removed[members[pos]])
                ++pos;
            int next = pos + 1;
            while (next < members.size() && removed[members[next]])
                ++next;
            if (next >= members.size())
                break;
            const QString& a = list.at(members[pos]);
            const int length = commonLength(a, list.at(members[next]));
            const QString prefix = a.left(length);
            steps.append({ members[pos], prefix });
            if (length == MinPrefix) {
                for (int m : members)
                    removed[m] = true;
                break;
            }
            for (int m : qAsConst(byLength[length - MinPrefix - 1][prefix]))
                removed[m] = true;
            pos = next + 1;
        }
    }

    std::sort(steps.begin(), steps.end(), [](const Step& x, const Step& y) { return x.first < y.first; });
    Pass pass;
    pass.prefixes.reserve(steps.size());
    for (const Step& step : qAsConst(steps))
        pass.prefixes.append(step.prefix);
    for (int i = 0; i < list.size(); ++i) {
        if (!removed[i])
            pass.rest.append(list.at(i));
    }
    return pass;
}

}

QString EANValidator::type() const
{
    return QStringLiteral("EAN");
}

QString EANValidator::description() const
{
    return tr("EAN + ISBN-13 - European Product Number is used for many kind of products. It can have 8 or 13 numbers. The ISBN-13 is also an EAN");
}

bool EANValidator::canConvert(QString toType) const
{
    return toType == QLatin1String("ISBN-10") || toType == QLatin1String("ISSN");
}

QString EANValidator::convert(QString min, QString toType) const
{
    if (!canConvert(toType))
        return QString();
    const QString ean = MinRules::validStripped(min, Format);
    if (ean.size() != 13)
        return QString();
    // Only the 978 range carries ISBN-10s; a 979 number has none.
    if (toType == QLatin1String("ISBN-10") && ean.startsWith(QLatin1String("978")))
        return ean.mid(3, 10);
    if (toType == QLatin1String("ISSN") && ean.startsWith(QLatin1String("977")))
        return ean.mid(3, 7);
    return QString();
}

bool EANValidator::isValid(QString min) const
{
    return MinRules::isValid(min, Format);
}

QString EANValidator::validate(QString min) const
{
    return MinRules::validate(min, Format);
}

bool EANValidator::isType(QString min) const
{
    return isValid(min);
}

bool EANValidator::mayType(QString min) const
{
    return MinRules::mayType(min, Format);
}

QString EANValidator::strip(QString min) const
{
    return MinRules::strip(min, false);
}

QStringList EANValidator::commonPrefixes(QStringList mins) const
{
    if (mins.size() < 2)
        return QStringList();
    const QStringList first = derivationPass(mins).prefixes;
    const Pass second = derivationPass(first);
    return second.prefixes + second.rest;
}

QStringList EANValidator::minMaxPrefixes(QString min) const
{
    return QStringList() << min.left(MinPrefix) << min.left(MaxPrefix);
}

bool EANValidator::operator==(const MINValidatorPlugin& other) const
{
    return type() == other.type();
}

bool EANValidator::operator!=(const MINValidatorPlugin& other) const
{
    return !(*this == other);
}

int EANValidator::checksum(const QString& ean) const
{
    return eanChecksum(ean);
}

QString EANValidator::commonPrefix(const QString& a, const QString& b) const
{
    if (a.size() < MinPrefix || b.size() < MinPrefix)
        return QString();
    const int length = commonLength(a, b);
    return length >= MinPrefix ? a.left(length) : QString();
}

QString EANValidator::commonPrefix(const QStringList& list) const
{
    // The first pair (i, j) is the group of equal first 7 characters whose
    // first entry comes first among the groups with two entries, and j is
    // that group's second entry.
    QHash<QString, int> firstOf;
    int bestFirst = -1;
    int bestSecond = -1;
    QHash<QString, bool> paired;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).size() < MinPrefix)
            continue;
        const QString key = list.at(i).left(MinPrefix);
        const auto it = firstOf.constFind(key);
        if (it == firstOf.constEnd()) {
            firstOf.insert(key, i);
            continue;
        }
        if (paired.contains(key))
            continue;
        paired.insert(key, true);
        if (bestFirst < 0 || it.value() < bestFirst) {
            bestFirst = it.value();
            bestSecond = i;
        }
    }
    return bestFirst < 0 ? QString() : commonPrefix(list.at(bestFirst), list.at(bestSecond));
}
