#ifndef VNETWORKACCESSMANAGER_H
#define VNETWORKACCESSMANAGER_H

#include "vormak_global.h"

#include <QNetworkAccessManager>

// A network access manager whose replies always end: a transfer that stalls
// for 30 s fails. TLS errors are never ignored, so a certificate that does
// not verify ends the reply with an error.
class LIBVORMAK_EXPORT VNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    static constexpr int defaultTransferTimeout = 30000;

    explicit VNetworkAccessManager(QObject* parent = nullptr);

    // Managers made from now on give up a stalled transfer after msecs
    // instead; 0 restores the default. Defined only in the test build
    // (VORMAK_TEST_HOOKS).
    static void setTransferTimeoutForTesting(int msecs);

    using QNetworkAccessManager::post;
    // A non-empty user adds HTTP Basic authentication to the request.
    QNetworkReply* post(QNetworkRequest& request, const QByteArray& body, const QString& user,
                        const QString& password);
};

#endif
