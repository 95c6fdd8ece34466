#include "vnetworkaccessmanager.h"

#include <QNetworkRequest>

VNetworkAccessManager::VNetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
    setTransferTimeout(defaultTransferTimeout);
}

QNetworkReply* VNetworkAccessManager::post(QNetworkRequest& request, const QByteArray& body,
                                           const QString& user, const QString& password)
{
    if (!user.isEmpty()) {
        const QByteArray credentials = (user + QLatin1Char(':') + password).toUtf8().toBase64();
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + credentials);
    }
    return QNetworkAccessManager::post(request, body);
}
