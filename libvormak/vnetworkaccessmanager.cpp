#include "vnetworkaccessmanager.h"
#include "vxmlguard.h"

#include <QAtomicInt>
#include <QNetworkRequest>
#include <QTimer>

// A reply the guard would refuse is not worth downloading whole.
static_assert(VNetworkAccessManager::defaultMaximumReplySize == VXmlGuard::maximumSize,
              "the reply limit and the XML guard's size limit differ");

namespace {

QAtomicInt testTransferTimeout;
QAtomicInt testDeadline;

const char deadlinePassedProperty[] = "vormakDeadlinePassed";
const char tooLargeProperty[] = "vormakTooLarge";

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

void VNetworkAccessManager::setDeadlineForTesting(int msecs)
{
    testDeadline.storeRelaxed(qMax(0, msecs));
}
#endif

void VNetworkAccessManager::setDeadline(int msecs)
{
    m_deadline = msecs > 0 ? msecs : defaultDeadline;
}

int VNetworkAccessManager::deadline() const
{
    return m_deadline;
}

void VNetworkAccessManager::setMaximumReplySize(qint64 bytes)
{
    m_maximumReplySize = bytes > 0 ? bytes : defaultMaximumReplySize;
}

qint64 VNetworkAccessManager::maximumReplySize() const
{
    return m_maximumReplySize;
}

QNetworkReply::NetworkError VNetworkAccessManager::replyError(const QNetworkReply* reply)
{
    if (!reply)
        return QNetworkReply::UnknownNetworkError;
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError && !replyTooLarge(reply))
        return QNetworkReply::TimeoutError;
    return error;
}

bool VNetworkAccessManager::replyTooLarge(const QNetworkReply* reply)
{
    return reply && reply->property(tooLargeProperty).toBool();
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

QNetworkReply* VNetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                    QIODevice* outgoingData)
{
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
    if (!reply || reply->isFinished())
        return reply;

    const int forTesting = testDeadline.loadRelaxed();
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished())
            return;
        reply->setProperty(deadlinePassedProperty, true);
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(forTesting > 0 ? forTesting : m_deadline);

    // Stopped as soon as the body is known to be too large: by its announced
    // length, or by what it has brought so far. Progress signals come at most
    // every 100 ms, new data every time.
    const qint64 limit = m_maximumReplySize;
    // Qt then reads no further ahead of the reader than this, however busy
    // this thread is meanwhile. Its HTTP reader stops handing data on, for
    // good until the reader reads, once less room is left than the block it
    // handed on last (one socket read, far below a megabyte): with room for one byte past the
    // limit, a body without a length could stop just short of it and hang
    // until the transfer timeout. With a block's room and more, a body that
    // goes past the limit is seen to.
    reply->setReadBufferSize(limit + readPastLimit);
    auto stopPast = [reply, limit](qint64 size) {
        if (size <= limit || reply->isFinished())
            return;
        reply->setProperty(tooLargeProperty, true);
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stopPast] {
        stopPast(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, stopPast] { stopPast(reply->bytesAvailable()); });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [stopPast](qint64 received, qint64 total) { stopPast(qMax(received, total)); });
    return reply;
}
