/*
 * Handles twelve-digit UPC-A numbers by handing the shared MinRules functions one Format record,
 * whose callback checkText leads back to upcChecksum for the check digit.
 */
#include "upcvalidator.h"

#include <minrules.h>

namespace {

// Takes eleven digits, or twelve whose last is dropped without being compared, and returns -1 for
// other lengths. 03600029145 gives 3 * 14 + 16 = 58, so its check digit is 2.
int upcChecksum(const QString& upc)
{
    QString body = MinRules::strip(upc, false);
    if (body.size() == 12)
        body.chop(1);
    if (body.size() != 11)
        return -1;
    // The odd places from the left weigh 3: with eleven digits that is the
    // EAN weighting from the right.
    return MinRules::mod10Check(body);
}

QString checkText(const QString& text)
{
    return MinRules::checkDigitText(upcChecksum(text));
}

const MinRules::MinFormat Format = { false, 0, 12, &checkText };

}

QString UPCValidator::type() const
{
    return QStringLiteral("UPC-A");
}

QString UPCValidator::description() const
{
    return tr("UPC-A - Universal Product Code is mostly used for Music and Movies");
}

bool UPCValidator::canConvert(QString toType) const
{
    // An exact, case-sensitive match; convert() returns an empty string for other targets.
    return toType == QLatin1String("EAN");
}

QString UPCValidator::convert(QString min, QString toType) const
{
    if (!canConvert(toType))
        return QString();
    const QString upc = MinRules::validStripped(min, Format);
    if (upc.isEmpty())
        return QString();
    // 036000291452 becomes 003600029145: a zero, then the first eleven digits, without the check
    // digit.
    return QLatin1Char('0') + upc.left(11);
}

bool UPCValidator::isValid(QString min) const
{
    return MinRules::isValid(min, Format);
}

QString UPCValidator::validate(QString min) const
{
    return MinRules::validate(min, Format);
}

bool UPCValidator::isType(QString min) const
{
    return isValid(min);
}

bool UPCValidator::mayType(QString min) const
{
    return MinRules::mayType(min, Format);
}

QString UPCValidator::strip(QString min) const
{
    return MinRules::strip(min, false);
}

QStringList UPCValidator::commonPrefixes(QStringList) const
{
    return QStringList();
}

QStringList UPCValidator::minMaxPrefixes(QString) const
{
    return QStringList();
}

bool UPCValidator::operator==(const MINValidatorPlugin& other) const
{
    // Only the type name counts, so two instances of this class are equal.
    return type() == other.type();
}

bool UPCValidator::operator!=(const MINValidatorPlugin& other) const
{
    return !(*this == other);
}

int UPCValidator::checksum(const QString& min) const
{
    return upcChecksum(min);
}
