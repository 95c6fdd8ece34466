#ifndef AMAZONIDENTITY_H
#define AMAZONIDENTITY_H

#include <QMap>
#include <QString>

// The fixed answers of the shop plug-in that its request builder and settings
// pages share: the settings group and the hosts of the regional services.
namespace AmazonIdentity {

// "amazon".
QString group();

// Locale key ("CA", "DE", "FR", "JP", "UK", "US") to the host (and port, when
// not the default) of that country's service; always reached over HTTPS.
QMap<QString, QString> locales();

// Points one locale at another host, e.g. "127.0.0.1:PORT" for a test server.
void setLocaleHost(const QString& key, const QString& host);

}

#endif
