/*
 * Checks, completes and filters typed numbers by the rules of a MinFormat, whose checkText
 * supplies the check character. Everything rests on isValid: validate, mayType and validStripped
 * strip the text first and then let it decide. No state is kept between calls, and an empty result
 * means that there is no valid number.
 */
#include "minrules.h"

namespace MinRules {

QString strip(const QString& text, bool allowX)
{
    const QString trimmed = text.trimmed();
    QString result;
    result.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (isAsciiDigit(c) || (allowX && (c == QLatin1Char('X') || c == QLatin1Char('x'))))
            result.append(c);
    }
    return result;
}

QString withoutSeparators(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char('-') && !c.isSpace())
            result.append(c);
    }
    return result;
}

// For the body 12 the sum is 2*3 + 1*1 = 7, so the check digit is 10 - 7 = 3.
int mod10Check(const QString& body)
{
    int sum = 0;
    int weight = 3;
    for (int i = body.size() - 1; i >= 0; --i) {
        sum += digitValue(body.at(i)) * weight;
        weight = weight == 3 ? 1 : 3;
    }
    if (sum <= 0)
        return -1;
    const int r = sum % 10;
    return r == 0 ? 0 : 10 - r;
}

bool isFullLength(int length, const MinFormat& format)
{
    return length == format.fullLength || (format.shortLength > 0 && length == format.shortLength);
}

bool isValid(const QString& min, const MinFormat& format)
{
    const QString text = withoutSeparators(min);
    // Stray characters make the number invalid here instead of being dropped.
    if (text != strip(text, format.allowX) || !isFullLength(text.size(), format))
        return false;
    // An X may only stand in the check position.
    if (format.allowX) {
        for (int i = 0; i < text.size() - 1; ++i) {
            if (!isAsciiDigit(text.at(i)))
                return false;
        }
    }
    const QString check = format.checkText(text);
    return !check.isEmpty() && check.toUpper() == text.right(1).toUpper();
}

QString validate(const QString& min, const MinFormat& format)
{
    const QString text = strip(min, format.allowX);
    if (isValid(text, format))
        return text;
    const int length = text.size();
    QString body;
    // A full-length text has its last character replaced by the computed one; a text one character
    // short gets it appended.
    if (isFullLength(length, format))
        body = text.left(length - 1);
    else if (isFullLength(length + 1, format))
        body = text;
    else
        return QString();
    const QString completed = body + format.checkText(body);
    return isValid(completed, format) ? completed : QString();
}

bool mayType(const QString& min, const MinFormat& format)
{
    const QString text = strip(min, format.allowX);
    // Shorter texts pass, as typing may still go on.
    if (isValid(text, format) || text.size() < format.fullLength)
        return true;
    return isValid(validate(text, format), format);
}

QString validStripped(const QString& min, const MinFormat& format)
{
    const QString text = strip(min, format.allowX);
    return isValid(text, format) ? text : QString();
}

}
