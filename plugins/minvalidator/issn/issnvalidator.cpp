/*
 * Checks, completes and converts eight-character serial numbers whose last character is a modulo
 * 11 check that can be X. Format hands the local check calculation to the shared MinRules
 * functions, which decide on validity and completion. Conversion works from a valid number only,
 * and the prefix queries answer with empty lists.
 */
#include "issnvalidator.h"

#include <minrules.h>

namespace {

QString issnChecksum(const QString& issn)
{
    QString body = MinRules::strip(issn, true);
    if (body.size() == 8)
        body.chop(1);
    if (body.size() != 7)
        return QString();
    int sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += MinRules::digitValue(body.at(i)) * (8 - i);
    // The remainder lies in 0..10, so c lies in 1..11, and the two values above 9 need the special
    // cases below. For 0028960 the sum is 106, the remainder 7 and c is 4.
    const int c = 11 - sum % 11;
    if (c == 10)
        return QStringLiteral("X");
    if (c == 11)
        return QStringLiteral("0");
    return QString::number(c);
}

const MinRules::MinFormat Format = { true, 0, 8, &issnChecksum };

}

QString ISSNValidator::type() const
{
    return QStringLiteral("ISSN");
}

QString ISSNValidator::description() const
{
    return tr("ISSN - International Standard Serial Number is used to identify Magazines. But not a special issue of the identified magazin. For example: ALL issues of one weekly news magazine are identified by 0028-9604. Regardless whether they are published in May 2009 or in December 1993.");
}

bool ISSNValidator::canConvert(QString toType) const
{
    return toType == QLatin1String("EAN");
}

QString ISSNValidator::convert(QString min, QString toType) const
{
    if (!canConvert(toType))
        return QString();
    const QString issn = MinRules::validStripped(min, Format);
    if (issn.isEmpty())
        return QString();
    // The check character is dropped and 00 fills the body up to twelve digits: 0028-9604 gives
    // 977002896000, to which the EAN validator still has to add the check digit 6.
    return QLatin1String("977") + issn.left(7) + QLatin1String("00");
}

bool ISSNValidator::isValid(QString min) const
{
    return MinRules::isValid(min, Format);
}

QString ISSNValidator::validate(QString min) const
{
    return MinRules::validate(min, Format);
}

bool ISSNValidator::isType(QString min) const
{
    return isValid(min);
}

bool ISSNValidator::mayType(QString min) const
{
    return MinRules::mayType(min, Format);
}

QString ISSNValidator::strip(QString min) const
{
    return MinRules::strip(min, true);
}

QStringList ISSNValidator::commonPrefixes(QStringList) const
{
    return QStringList();
}

QStringList ISSNValidator::minMaxPrefixes(QString) const
{
    return QStringList();
}

bool ISSNValidator::operator==(const MINValidatorPlugin& other) const
{
    return type() == other.type();
}

bool ISSNValidator::operator!=(const MINValidatorPlugin& other) const
{
    return !(*this == other);
}

QString ISSNValidator::checksum(const QString& min) const
{
    return issnChecksum(min);
}
