#ifndef VALUEPAIR_H
#define VALUEPAIR_H

#include <QString>

// One entry of a pie chart: its legend label and its count.
class ValuePair
{
public:
    ValuePair() = default;
    ValuePair(const QString& label, float amount) : label(label), amount(amount) {}

    QString label;
    float amount = 0;
};

#endif
