/*
 * Holds the table from locale key to service host that the whole process shares. A test build can
 * replace entries from an environment variable when the table is first used, and setLocaleHost can
 * do so at any later time.
 */
#include "amazonidentity.h"

#ifdef VORMAK_TEST_HOOKS
#include <QStringList>
#endif

namespace {

// Hands out a reference to the one table, so a host set through it shows in later calls of
// locales().
QMap<QString, QString>& hosts()
{
    static QMap<QString, QString> table{
        { QStringLiteral("CA"), QStringLiteral("webservices.amazon.ca") },
        { QStringLiteral("DE"), QStringLiteral("webservices.amazon.de") },
        { QStringLiteral("FR"), QStringLiteral("webservices.amazon.fr") },
        { QStringLiteral("JP"), QStringLiteral("webservices.amazon.co.jp") },
        { QStringLiteral("UK"), QStringLiteral("webservices.amazon.co.uk") },
        { QStringLiteral("US"), QStringLiteral("webservices.amazon.com") },
    };
#ifdef VORMAK_TEST_HOOKS
    // A test started as its own process points locales at its fake shop:
    // SORVANITE_TEST_SHOP_HOSTS="DE=127.0.0.1:PORT,US=...". Still HTTPS.
    static const bool overridden = [] {
        const QStringList entries = qEnvironmentVariable("SORVANITE_TEST_SHOP_HOSTS")
                                        .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& entry : entries) {
            // Splits at the first equals sign, so a port stays with the host; an entry without a
            // key before the sign is skipped.
            const int equals = entry.indexOf(QLatin1Char('='));
            if (equals > 0)
                table.insert(entry.left(equals).trimmed(), entry.mid(equals + 1).trimmed());
        }
        // The value only serves to initialise the static, which runs the lambda once; later calls
        // therefore do not undo setLocaleHost.
        return true;
    }();
    Q_UNUSED(overridden)
#endif
    return table;
}

}

QString AmazonIdentity::group()
{
    return QStringLiteral("amazon");
}

QMap<QString, QString> AmazonIdentity::locales()
{
    // Returned by value: a copy taken earlier does not follow later changes.
    return hosts();
}

void AmazonIdentity::setLocaleHost(const QString& key, const QString& host)
{
    hosts().insert(key, host);
}
