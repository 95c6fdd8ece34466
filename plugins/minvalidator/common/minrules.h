#ifndef MINRULES_H
#define MINRULES_H

#include <QString>

// Rules shared by the validator plug-ins. Every number type is described by a
// MinFormat; the operations below are the same for all of them.
namespace MinRules {

struct MinFormat
{
    // strip keeps X and x besides the digits
    bool allowX;
    // full lengths; shortLength is 0 when the type has only one
    int shortLength;
    int fullLength;
    // the check character of a body (or of a full-length text, whose last
    // character is ignored); empty when the body has no check character
    QString (*checkText)(const QString& text);
};

// Only the ASCII digits count: other Unicode digits would pass the text
// checks but break the arithmetic and every look-up of stored numbers.
inline bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
inline int digitValue(QChar c) { return isAsciiDigit(c) ? c.unicode() - '0' : 0; }

QString strip(const QString& text, bool allowX);
// removes every '-' and every white-space character
QString withoutSeparators(const QString& text);
// weights 3 and 1 alternately from the rightmost body digit leftwards;
// -1 when the weighted sum is not positive (a body of zeros)
int mod10Check(const QString& body);
// decimal text of a mod-10 check digit, empty for -1
inline QString checkDigitText(int check) { return check < 0 ? QString() : QString::number(check); }

bool isFullLength(int length, const MinFormat& format);
bool isValid(const QString& min, const MinFormat& format);
QString validate(const QString& min, const MinFormat& format);
bool mayType(const QString& min, const MinFormat& format);
// the stripped number when it is valid, else empty: the start of every conversion
QString validStripped(const QString& min, const MinFormat& format);

}

#endif
