#ifndef VNETWORKACCESSMANAGER_H
#define VNETWORKACCESSMANAGER_H

#include "vormak_global.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

// A network access manager whose replies always end: a transfer that stalls
// for 30 s fails, and so does a request that has not ended 30 s after it was
// sent, however slowly its reply still trickles in. Every reply body is held
// to a size, past which the download is aborted, so that no reply can fill
// the memory. TLS errors are never ignored, so a certificate that does not
// verify ends the reply with an error.
class LIBVORMAK_EXPORT VNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    static constexpr int defaultTransferTimeout = 30000;
    static constexpr int defaultDeadline = 30000;
    // What the XML guard reads at most; far above any image a shop shows.
    static constexpr qint64 defaultMaximumReplySize = 8 * 1024 * 1024;
    // What a reply may hold past its limit before it is aborted.
    static constexpr qint64 readPastLimit = 1024 * 1024;

    explicit VNetworkAccessManager(QObject* parent = nullptr);

    // For requests sent from now on; 0 or less restores the default.
    void setDeadline(int msecs);
    int deadline() const;
    // For requests sent from now on: a reply whose body grows past `bytes`
    // is aborted while it downloads. 0 or less restores the default; there
    // is no unlimited reply.
    void setMaximumReplySize(qint64 bytes);
    qint64 maximumReplySize() const;

    // The error a reply of such a manager ended with. Qt reports a stalled
    // transfer as a cancelled operation; here it and the passed deadline read
    // as TimeoutError. (These replies are cancelled by nothing but their
    // timeouts and their size limit; code that aborts one itself knows why.)
    static QNetworkReply::NetworkError replyError(const QNetworkReply* reply);
    // Whether the reply was aborted because its body grew past the limit.
    static bool replyTooLarge(const QNetworkReply* reply);

    // Managers made from now on give up a stalled transfer after msecs
    // instead; 0 restores the default. Defined only in the test build
    // (VORMAK_TEST_HOOKS).
    static void setTransferTimeoutForTesting(int msecs);
    // Requests sent from now on, by any manager, end after msecs instead of
    // their manager's deadline; 0 restores the managers' own. Test build only.
    static void setDeadlineForTesting(int msecs);

    using QNetworkAccessManager::post;
    // A non-empty user adds HTTP Basic authentication to the request.
    QNetworkReply* post(QNetworkRequest& request, const QByteArray& body, const QString& user,
                        const QString& password);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    int m_deadline = defaultDeadline;
    qint64 m_maximumReplySize = defaultMaximumReplySize;
};

#endif
