#include "vnetworkaccessmanager.h"

#include <QAtomicInt>
#include <QNetworkRequest>

namespace {
QAtomicInt testTransferTimeout;
}

VNetworkAccessManager::VNetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
    const int forTesting = testTransferTimeout.loadRelaxed();
    setTransferTimeout(forTesting > 0 ? forTesting : defaultTransferTimeout);
}

#ifdef VORMAK_TEST_HOOKS
void VNetworkAccessManager::setTransferTimeoutForTesting(int msecs)
{
    testTransferTimeout.storeRelaxed(qMax(0, msecs));
}
#endif

QNetworkReply* VNetworkAccessManager::post(QNetworkRequest& request, const QByteArray& body,
                                           const QString& user, const QString& password)
{
    if (!user.isEmpty()) {
        const QByteArray credentials = (user + QLatin1Char(':') + password).toUtf8().toBase64();
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + credentials);
    }
    return QNetworkAccessManager::post(request, body);
}
