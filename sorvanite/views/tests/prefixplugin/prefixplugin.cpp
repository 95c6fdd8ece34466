/*
 * Answers prefix queries from an environment variable tied to the compiled-in type.
 */
#include "prefixplugin.h"

QString PrefixPlugin::type() const
{
    return QString::fromLatin1(TEST_MIN_TYPE);
}

QStringList PrefixPlugin::commonPrefixes(QStringList mins) const
{
    const QString chosen = qEnvironmentVariable("SORV_TEST_PREFIXES_" TEST_MIN_TYPE);
    if (chosen.isEmpty() || mins.isEmpty())
        return {};
    // With "@3", a first number of 40001 yields the single prefix 400.
    if (chosen.startsWith(QLatin1Char('@')))
        return { mins.first().left(chosen.mid(1).toInt()) };
    return chosen.split(QLatin1Char(','));
}
