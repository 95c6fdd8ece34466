#include "amazonidentity.h"

namespace {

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
    return table;
}

}

QString AmazonIdentity::group()
{
    return QStringLiteral("amazon");
}

QMap<QString, QString> AmazonIdentity::locales()
{
    return hosts();
}

void AmazonIdentity::setLocaleHost(const QString& key, const QString& host)
{
    hosts().insert(key, host);
}
