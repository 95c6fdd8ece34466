/*
 * Checks how requests made through VNetworkAccessManager end: with the whole body, with a TLS
 * failure, by a timeout or by the limit on the reply's size. A transfer test starts a
 * SorvTest::HttpServer, gives it a route or a mode, and sends one request to it. Most of them go
 * through postAndWait(), while sizeLimit() sends its own because it has to watch the reply fill
 * up. The verdict is read from the reply, from the manager's static replyError() and
 * replyTooLarge(), and from what the server recorded. Trust in the test certificate is shared by
 * the whole process, so it is undone after each test.
 */
#include "httpserver.h"
#include "testcertificate.h"

#include "vnetworkaccessmanager.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Both bodies are compared byte for byte, replyBody at the client and postBody at the server.
const QByteArray replyBody = QByteArrayLiteral("<manuserver>answer</manuserver>");
const QByteArray postBody = QByteArrayLiteral("<manuserver>request</manuserver>");

// `size` bytes of "x", made while they are sent, `piece` bytes at a time.
SorvTest::HttpResponse streamedBody(qint64 size, int piece, int intervalMs = 0)
{
    // The lambda captures by value and cannot change its own copies, so the count lives on the
    // heap. Copies of one response share it, which means a response runs through its body once;
    // each request needs a new call of streamedBody().
    auto sent = std::make_shared<qint64>(0);
    return SorvTest::HttpResponse::streamed(200, [=]() -> QByteArray {
        // The last piece may be short. A size of 1048577 with pieces of 65536 gives 16 full
        // pieces, then 1 byte, then empty arrays. The minimum is taken in 64 bits and is never
        // above `piece`, so it fits an int.
        const int length = int(qMin<qint64>(piece, size - *sent));
        *sent += length;
        return QByteArray(length, 'x');
    }, intervalMs);
}

// Posts and waits for the end of the reply; null when it never ends.
std::unique_ptr<QNetworkReply> postAndWait(VNetworkAccessManager& manager, const QUrl& url,
                                           const QString& user = QString(),
                                           const QString& password = QString())
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=UTF-8"));
    // The caller gets to own the reply. The tests declare their manager before it, so the reply is
    // destroyed first when a test returns.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, postBody, user, password));
    if (!reply)
        return nullptr;
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A reply that has already finished does not signal again, and waiting for it would use up the
    // whole 20000 ms. That wait is longer than the 300 and 800 ms the tests set, but shorter than
    // the manager's defaults of 30000 ms, so a setting that has no effect shows up as null.
    if (!reply->isFinished() && !finished.wait(20000))
        return nullptr;
    return reply;
}

}

// QtTest runs the private slots in the order they are declared. A slot ending in _data only fills
// the table for the slot of the same name, which then runs once for each row.
class TestVNetworkAccessManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void untrustedCertificateFails();
    void trustedCertificateSucceeds();
    void basicAuthentication_data();
    void basicAuthentication();
    void silentServerTimesOut();
    void deadlineEndsATrickle();
    void sizeLimit_data();
    void sizeLimit();
    void sizeLimitRestoresDefault();

private:
    // Made once in initTestCase() and used by both TLS tests.
    SorvTest::TestCertificate m_certificate;
};

void TestVNetworkAccessManager::initTestCase()
{
    // A failure here makes QtTest leave out all the tests of the class.
    QVERIFY2(m_certificate.generate(), qPrintable(m_certificate.error()));
}

void TestVNetworkAccessManager::cleanup()
{
    // Runs after each test and each data row, also after a failed one. Without it the trust set in
    // trustedCertificateSucceeds() would last into whatever runs next in the process.
    SorvTest::TestCertificate::restoreDefaultConfiguration();
}

void TestVNetworkAccessManager::untrustedCertificateFails()
{
    SorvTest::HttpServer server;
    server.setTls(m_certificate.serverCertificate(), m_certificate.serverKey());
    server.route("POST", QStringLiteral("/submit.php"), SorvTest::HttpResponse(200, replyBody, "text/xml"));
    QVERIFY(server.start());

    VNetworkAccessManager manager;
    int sslErrorSignals = 0;
    // The handler only counts. It does not call ignoreSslErrors(), so the handshake has to fail.
    connect(&manager, &QNetworkAccessManager::sslErrors, this, [&](QNetworkReply*, const QList<QSslError>&) {
        ++sslErrorSignals;
    });
    auto reply = postAndWait(manager, server.url(QStringLiteral("/submit.php")));
    QVERIFY(reply);
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    // At least one signal is asked for, not an exact number.
    QVERIFY(sslErrorSignals > 0);
    QVERIFY(reply->readAll().isEmpty());
    // The request body never reached the server either.
    QCOMPARE(server.requestCount(), 0);
}

void TestVNetworkAccessManager::trustedCertificateSucceeds()
{
    SorvTest::HttpServer server;
    server.setTls(m_certificate.serverCertificate(), m_certificate.serverKey());
    server.route("POST", QStringLiteral("/submit.php"), SorvTest::HttpResponse(200, replyBody, "text/xml"));
    QVERIFY(server.start());
    // Has to come before postAndWait() builds its request, since that request carries no TLS
    // configuration of its own.
    m_certificate.trustInDefaultConfiguration();

    VNetworkAccessManager manager;
    auto reply = postAndWait(manager, server.url(QStringLiteral("/submit.php")));
    QVERIFY(reply);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), replyBody);
    QCOMPARE(server.requestCount(), 1);
    QVERIFY(server.requests().at(0).tls);
    QCOMPARE(server.requests().at(0).body, postBody);
}

void TestVNetworkAccessManager::basicAuthentication_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("header"); // empty: no header

    QTest::newRow("no user") << QString() << QString() << QByteArray();
    // A password alone must not produce a header.
    QTest::newRow("no user, a password") << QString() << QStringLiteral("secret") << QByteArray();
    // The password holds a colon itself. The user name ends at the first one, so "bob:s3cret:x"
    // can still be taken apart.
    QTest::newRow("user and password") << QStringLiteral("bob") << QStringLiteral("s3cret:x")
                                       << QByteArray("Basic " + QByteArray("bob:s3cret:x").toBase64());
    // The colon stays even when the password is a null string.
    QTest::newRow("user, empty password") << QStringLiteral("bob") << QString()
                                          << QByteArray("Basic " + QByteArray("bob:").toBase64());
    QTest::newRow("non-ASCII user") << QStringLiteral("J\u00f6rg") << QStringLiteral("pw")
                                    << QByteArray("Basic " + QByteArray("J\xc3\xb6rg:pw").toBase64());
}

void TestVNetworkAccessManager::basicAuthentication()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, header);

    SorvTest::HttpServer server;
    server.route("POST", QStringLiteral("/submit.php"), SorvTest::HttpResponse(200, replyBody, "text/xml"));
    QVERIFY(server.start());

    VNetworkAccessManager manager;
    auto reply = postAndWait(manager, server.url(QStringLiteral("/submit.php")), user, password);
    QVERIFY(reply);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    // A single request shows that the credentials went out with the first one, not in answer to a
    // refusal.
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().at(0).header("Authorization"), header);
    QCOMPARE(server.requests().at(0).body, postBody);
}

void TestVNetworkAccessManager::silentServerTimesOut()
{
    SorvTest::HttpServer server;
    server.setMode(SorvTest::HttpServer::NeverAnswer);
    QVERIFY(server.start());

    VNetworkAccessManager manager;
    // The default is checked before it is replaced, which pins its value too.
    QCOMPARE(manager.transferTimeout(), 30000);
    manager.setTransferTimeout(300);
    auto reply = postAndWait(manager, server.url(QStringLiteral("/submit.php")));
    QVERIFY2(reply, "the reply never ended");
    // The reply's own error may be any but NoError; it is replyError() that has to name the
    // timeout.
    QVERIFY(reply->error() != QNetworkReply::NoError);
    // Told as what it is.
    QCOMPARE(VNetworkAccessManager::replyError(reply.get()), QNetworkReply::TimeoutError);
    QVERIFY(!VNetworkAccessManager::replyTooLarge(reply.get()));
    // The request did arrive, so the silence lies in the answer and not in the connection.
    QCOMPARE(server.requestCount(), 1);
}

// A byte now and then keeps a transfer from stalling; the deadline ends it.
void TestVNetworkAccessManager::deadlineEndsATrickle()
{
    SorvTest::HttpServer server;
    // 1000 bytes, one every 100 ms, would take about 100 seconds. Bytes keep coming, so the
    // transfer timeout has no reason to act, and an end within 3 seconds has to come from the
    // deadline.
    server.route("POST", QStringLiteral("/submit.php"), [](const SorvTest::HttpRequest&) { return streamedBody(1000, 1, 100); });
    QVERIFY(server.start());

    VNetworkAccessManager manager;
    QCOMPARE(manager.deadline(), 30000);
    manager.setDeadline(800);
    QElapsedTimer clock;
    clock.start();
    auto reply = postAndWait(manager, server.url(QStringLiteral("/submit.php")));
    QVERIFY2(reply, "the reply never ended");
    // The bound leaves a slow machine some room over the 800 ms, yet stays far below the default
    // of 30000 ms.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(VNetworkAccessManager::replyError(reply.get()), QNetworkReply::TimeoutError);
    QVERIFY(!VNetworkAccessManager::replyTooLarge(reply.get()));
    // A later request gets the whole time again; 0 restores the default.
    manager.setDeadline(0);
    QCOMPARE(manager.deadline(), 30000);
}

void TestVNetworkAccessManager::sizeLimit_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<qint64>("limit"); // 0: the manager's own
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("tooLarge");

    // The limit is inclusive: 1048576 bytes pass and 1048577 do not. The fractional sizes are cut
    // to whole bytes, so 9.2 * limit is 9646899. The rows that set no limit expect that size to be
    // refused, so they hold only while the manager's default is smaller.
    const qint64 limit = 1024 * 1024;
    QTest::newRow("20 MB, length announced") << QByteArray("POST") << limit << 20 * limit << true << true;
    QTest::newRow("20 MB, length not announced") << QByteArray("POST") << limit << 20 * limit << false << true;
    QTest::newRow("the limit itself") << QByteArray("POST") << limit << limit << false << false;
    QTest::newRow("a byte past the limit") << QByteArray("POST") << limit << limit + 1 << false << true;
    // A caller that sets nothing is held all the same.
    const qint64 own = VNetworkAccessManager::defaultMaximumReplySize;
    QTest::newRow("no limit set, 40 MB") << QByteArray("POST") << qint64(0) << 40 * limit << false << true;
    QTest::newRow("no limit set, its own limit itself") << QByteArray("POST") << qint64(0) << own << false << false;
    QTest::newRow("no limit set, a byte past its own") << QByteArray("POST") << qint64(0) << own + 1 << true << true;
    // Fetched as a cover is: a body without a length, past the limit by less
    // or more than Qt reads ahead, must not stop short of the limit and wait
    // there.
    QTest::newRow("GET, 9.2 MB, length not announced") << QByteArray("GET") << qint64(0) << qint64(9.2 * limit)
                                                       << false << true;
    QTest::newRow("GET, 13.4 MB, length not announced") << QByteArray("GET") << qint64(0) << qint64(13.4 * limit)
                                                        << false << true;
    QTest::newRow("GET, 40 MB, length not announced") << QByteArray("GET") << qint64(0) << 40 * limit << false << true;
    QTest::newRow("GET, 9.2 MB, length announced") << QByteArray("GET") << qint64(0) << qint64(9.2 * limit) << true
                                                   << true;
    QTest::newRow("GET, its own limit itself") << QByteArray("GET") << qint64(0) << own << false << false;
}

void TestVNetworkAccessManager::sizeLimit()
{
    QFETCH(QByteArray, method);
    QFETCH(qint64, limit);
    QFETCH(qint64, size);
    QFETCH(bool, announced);
    QFETCH(bool, tooLarge);

    SorvTest::HttpServer server;
    server.route(method, QStringLiteral("/submit.php"), [=](const SorvTest::HttpRequest&) {
        // Built inside the handler so that the count of bytes sent starts at 0 for the request. In
        // pieces of 64 KB, 20 MB takes 320 of them, which leaves the manager time to stop on the
        // way.
        SorvTest::HttpResponse response = streamedBody(size, 64 * 1024);
        // Without this header the client learns the length only when the body ends, so the limit
        // has to be applied to the bytes that arrive.
        if (announced)
            response.setHeader("Content-Length", QByteArray::number(size));
        return response;
    });
    QVERIFY(server.start());

    VNetworkAccessManager manager;
    if (limit > 0)
        manager.setMaximumReplySize(limit);
    const qint64 held = manager.maximumReplySize();
    QCOMPARE(held, limit > 0 ? limit : VNetworkAccessManager::defaultMaximumReplySize);
    QNetworkRequest request(server.url(QStringLiteral("/submit.php")));
    std::unique_ptr<QNetworkReply> reply(method == "GET" ? manager.get(request) : manager.post(request, postBody));
    qint64 buffered = 0;
    // Nothing is read from the reply while it runs, so bytesAvailable() grows with everything
    // received and the maximum is the most that was ever held.
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] { buffered = qMax(buffered, reply->bytesAvailable()); });
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));

    QCOMPARE(VNetworkAccessManager::replyTooLarge(reply.get()), tooLarge);
    if (tooLarge) {
        // An abort gives this error, and replyError() has to leave it alone instead of reporting a
        // timeout.
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(VNetworkAccessManager::replyError(reply.get()), QNetworkReply::OperationCanceledError);
        // Stopped on the way, not after the whole body.
        QVERIFY2(buffered <= held + VNetworkAccessManager::readPastLimit, qPrintable(QString::number(buffered)));
    } else {
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll().size(), int(size));
    }
}

// No caller can turn the limit off.
void TestVNetworkAccessManager::sizeLimitRestoresDefault()
{
    VNetworkAccessManager manager;
    QCOMPARE(manager.maximumReplySize(), VNetworkAccessManager::defaultMaximumReplySize);
    // A value other than the default comes first; otherwise the 0 below could do nothing and still
    // pass.
    manager.setMaximumReplySize(4096);
    QCOMPARE(manager.maximumReplySize(), qint64(4096));
    manager.setMaximumReplySize(0);
    QCOMPARE(manager.maximumReplySize(), VNetworkAccessManager::defaultMaximumReplySize);
    manager.setMaximumReplySize(-1);
    QCOMPARE(manager.maximumReplySize(), VNetworkAccessManager::defaultMaximumReplySize);
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included here,
// after the definition.
QTEST_MAIN(TestVNetworkAccessManager)
#include "tst_vnetworkaccessmanager.moc"
