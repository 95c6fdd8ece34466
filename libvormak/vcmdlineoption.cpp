/*
 * Stores an option's declaration and derives from its long name the two facts the parser needs:
 * the bare name to match and whether a value follows.
 */
#include "vcmdlineoption.h"

#include <QRegularExpression>

VCmdLineOption::VCmdLineOption(const QString& longName, const QString& shortName,
                               const QString& description, const QString& defaultValue)
    : m_longName(longName)
    , m_shortName(shortName)
    , m_description(description)
    , m_defaultValue(defaultValue)
{
    const QString first = longName.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    // Brackets are removed wherever they stand in the first word, so "[no]fork <x>" gives the name
    // "nofork".
    m_name = QString(first).remove(QLatin1Char('[')).remove(QLatin1Char(']'));
}

QString VCmdLineOption::longName() const { return m_longName; }
QString VCmdLineOption::name() const { return m_name; }
QString VCmdLineOption::shortName() const { return m_shortName; }
QString VCmdLineOption::description() const { return m_description; }
QString VCmdLineOption::defaultValue() const { return m_defaultValue; }

bool VCmdLineOption::takesValue() const
{
    // An opening angle bracket anywhere in the long name marks a value option.
    return m_longName.contains(QLatin1Char('<'));
}
