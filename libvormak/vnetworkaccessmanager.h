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

#ifdef VORMAK_TEST_HOOKS
    // Managers made from now on give up a stalled transfer after msecs
    // instead; 0 restores the default.
    static void setTransferTimeoutForTesting(int msecs);
#endif

    using QNetworkAccessManager::post;
    // A non-empty user adds HTTP Basic authentication to the request.
    QNetworkReply* post(QNetworkRequest& request, const QByteArray& body, const QString& user,
                        const QString& password);
};

#endif
