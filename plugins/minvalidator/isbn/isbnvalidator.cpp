/*
 * Checks, completes and converts ten-character book numbers whose last character is a modulo 11
 * check that can be X. Validity, completion and the may-be test are left to the shared MinRules
 * functions, which reach the local check calculation through the function pointer in Format.
 * Conversion demands a valid number before it builds anything. The two prefix queries answer with
 * empty lists.
 */
#include "isbnvalidator.h"

#include <minrules.h>

namespace {

QString isbnChecksum(const QString& isbn)
{
    QString body = MinRules::strip(isbn, true);
    if (body.size() == 10)
        body.chop(1);
    if (body.size() != 9)
        return QString();
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += MinRules::digitValue(body.at(i)) * (i + 1);
    // For 316148410 the weighted sum is 131 and 131 % 11 is 10, which has no single digit and is
    // therefore written as X.
    const int r = sum % 11;
    return r == 10 ? QStringLiteral("X") : QString::number(r);
}

const MinRules::MinFormat Format = { true, 0, 10, &isbnChecksum };

}

QString ISBNValidator::type() const
{
    return QStringLiteral("ISBN-10");
}

QString ISBNValidator::description() const
{
    return tr("ISBN-10 - International Standard Book Number with 10 characters");
}

bool ISBNValidator::canConvert(QString toType) const
{
    return toType == QLatin1String("EAN");
}

QString ISBNValidator::convert(QString min, QString toType) const
{
    if (!canConvert(toType))
        return QString();
    const QString isbn = MinRules::validStripped(min, Format);
    if (isbn.isEmpty())
        return QString();
    // Only the nine body digits are taken over, so 316148410X gives 978316148410, which still
    // lacks the EAN's own check digit.
    return QLatin1String("978") + isbn.left(9);
}

bool ISBNValidator::isValid(QString min) const
{
    return MinRules::isValid(min, Format);
}

QString ISBNValidator::validate(QString min) const
{
    return MinRules::validate(min, Format);
}

bool ISBNValidator::isType(QString min) const
{
    return isValid(min);
}

bool ISBNValidator::mayType(QString min) const
{
    return MinRules::mayType(min, Format);
}

QString ISBNValidator::strip(QString min) const
{
    return MinRules::strip(min, true);
}

QStringList ISBNValidator::commonPrefixes(QStringList) const
{
    return QStringList();
}

QStringList ISBNValidator::minMaxPrefixes(QString) const
{
    return QStringList();
}

bool ISBNValidator::operator==(const MINValidatorPlugin& other) const
{
    return type() == other.type();
}

bool ISBNValidator::operator!=(const MINValidatorPlugin& other) const
{
    return !(*this == other);
}

QString ISBNValidator::checksum(const QString& min) const
{
    return isbnChecksum(min);
}
