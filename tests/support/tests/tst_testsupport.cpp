/*
 * Tests the test helpers themselves: the runtime folder tree, the local HTTP server with its TLS
 * certificate, and the object that answers dialogs. The HTTP tests start a server on the loopback
 * address, send requests through fetch(), a network access manager or a raw socket, and compare
 * what the client got with what the server recorded. The dialog tests queue their answers before a
 * dialog opens, because exec() blocks until it is closed. The TLS test changes the default
 * configuration of the whole process and puts it back at its end.
 */
#include "dialoganswerer.h"
#include "httpserver.h"
#include "runtimetree.h"
#include "testcertificate.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace SorvTest;

namespace {

// A GET or POST through a fresh manager, so that no connection or TLS
// session from an earlier request is reused.
struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no HTTP answer arrived, as the missing attribute converts to 0.
    int status = 0;
    QByteArray body;
    QList<QSslError> sslErrors;
};

// Sends one request and runs the event loop until the reply ends or 15 seconds have passed. With a
// shared manager the request can reuse an open connection, which httpKeepAliveAndClose() counts
// on; without one, a manager made for this call is used.
Fetched fetch(const QUrl& url, const QByteArray& method = "GET", const QByteArray& body = QByteArray(),
              QNetworkAccessManager* shared = nullptr)
{
    QNetworkAccessManager own;
    QNetworkAccessManager* nam = shared ? shared : &own;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    // GET and HEAD go out without the body argument; httpRoutes() passes "x" for HEAD all the
    // same.
    QNetworkReply* reply = method == "GET" ? nam->get(request)
        : method == "HEAD"                 ? nam->head(request)
                                           : nam->sendCustomRequest(request, method, body);
    Fetched out;
    // The errors are collected but not ignored, so a certificate that is not trusted still fails
    // the request.
    QObject::connect(reply, &QNetworkReply::sslErrors, [&out](const QList<QSslError>& e) { out.sslErrors += e; });
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already ended does not send its signal again, and wait() would then run its
    // full 15 seconds and report a timeout.
    if (!reply->isFinished() && !finished.wait(15000))
        out.error = QNetworkReply::TimeoutError;
    else
        out.error = reply->error();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    // The reply belongs to its manager; with a shared one it would otherwise stay until that
    // manager goes.
    delete reply;
    return out;
}

// The caller owns the dialog. Through the two connections below, an Ok button ends exec() with
// Accepted and a Cancel button with Rejected.
QDialog* makeDialog(QDialogButtonBox::StandardButtons buttons, const QString& label)
{
    auto* dialog = new QDialog;
    dialog->setWindowTitle(QStringLiteral("Edit Thing"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(label, dialog));
    auto* edit = new QLineEdit(dialog);
    // answerDialog() finds the field by this name, to type into it and to read it afterwards.
    edit->setObjectName(QStringLiteral("edit"));
    layout->addWidget(edit);
    auto* box = new QDialogButtonBox(buttons, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    return dialog;
}

}

// The slots share no members: each makes its own tree, server or answerer. What they do share is
// the process, with its current folder and its default TLS configuration. A slot with a _data
// partner runs once for each row of that partner.
class TestSupport : public QObject
{
    Q_OBJECT

private slots:
    void runtimeTreeLayout();
    void runtimeTreePlacesFiles();
    void chdirScopeRestores();

    void httpRoutes_data();
    void httpRoutes();
    void httpRecordsRequest();
    void httpKeepAliveAndClose();
    void httpBodyInPieces();
    void httpSilentBehaviours_data();
    void httpSilentBehaviours();
    void httpsTrust();

    void answerMessageBoxCritical();
    void answerQuestion_data();
    void answerQuestion();
    void answerDialog_data();
    void answerDialog();
    void answerOpenedDialog();
    void answerSequenceAndNested();
    void answerMismatchDoesNotHang();
    void rejectUnexpected();
};

// ---- RuntimeTree ---------------------------------------------------------

void TestSupport::runtimeTreeLayout()
{
    // Declared outside the block, so that the path is still known after the tree's destructor has
    // run.
    QString root;
    {
        RuntimeTree tree;
        QVERIFY(tree.isValid());
        root = tree.path();
        QVERIFY(QDir::isAbsolutePath(root));
        // The order counts, as QCOMPARE goes through the lists item by item. A parent such as
        // plugins stands before its child plugins/minvalidator.
        const QStringList expected = { "lib", "parts", "plugins", "plugins/minvalidator",
                                       "plugins/fileservice", "depends", "doc", "lang", "rcc" };
        QCOMPARE(RuntimeTree::subdirectories(), expected);
        for (const QString& sub : expected)
            QVERIFY2(QFileInfo(tree.path(sub)).isDir(), qPrintable(sub));
        // An empty subfolder stands for the root itself.
        QCOMPARE(tree.path(QString()), root);
    }
    QVERIFY2(!QFileInfo::exists(root), "the tree outlives its object");
}

void TestSupport::runtimeTreePlacesFiles()
{
    RuntimeTree tree;
    QTemporaryDir elsewhere;
    const QString source = elsewhere.filePath("libsample.so");
    {
        // The block closes the file, so that its bytes are written out before addPlugin() reads
        // it.
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("first build");
    }

    // Without a mode and a name, a real copy under the source's own file name is expected.
    const QString copied = tree.addPlugin(source, "plugins/minvalidator");
    QCOMPARE(copied, tree.path("plugins/minvalidator/libsample.so"));
    QVERIFY(!QFileInfo(copied).isSymLink());

    // Here the mode and the name are given: a link called libother.so that leads to libsample.so.
    const QString linked = tree.addPlugin(source, "plugins", RuntimeTree::Symlink, "libother.so");
    QCOMPARE(linked, tree.path("plugins/libother.so"));
    QVERIFY(QFileInfo(linked).isSymLink());

    // A second placement replaces the first: a rebuilt plug-in is picked up.
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("second build");
    }
    // The returned path is the same as for the first placement, so it takes the content read below
    // to tell a replaced file from one that was kept.
    QCOMPARE(tree.addPlugin(source, "plugins/minvalidator"), copied);
    QFile placed(copied);
    QVERIFY(placed.open(QIODevice::ReadOnly));
    QCOMPARE(placed.readAll(), QByteArray("second build"));

    // A source that does not exist is reported by an empty path.
    QVERIFY(tree.addPlugin(elsewhere.filePath("missing.so"), "plugins").isEmpty());

    // The subfolder sorvanite is not part of the tree's fixed layout, so addFile() has to provide
    // it.
    const QString written = tree.addFile("doc", "sorvanite/index.html", "<html/>");
    QCOMPARE(written, tree.path("doc/sorvanite/index.html"));
    QFile doc(written);
    QVERIFY(doc.open(QIODevice::ReadOnly));
    QCOMPARE(doc.readAll(), QByteArray("<html/>"));
    // Without a file name there is nothing to write, and the result is empty again.
    QVERIFY(tree.addFile("lang", QString(), "x").isEmpty());
}

void TestSupport::chdirScopeRestores()
{
    const QString before = QDir::currentPath();
    RuntimeTree tree;
    {
        RuntimeTree::ChdirScope scope(tree);
        QVERIFY(scope.isValid());
        QCOMPARE(scope.previous(), before);
        QCOMPARE(QDir::currentPath(), tree.path());
        // A relative path, so it is looked up from the current folder and shows that the process
        // has really moved.
        QVERIFY(QFileInfo(QStringLiteral("plugins/fileservice")).isDir());
        {
            // When the inner scope ends it must return to the tree's root, where the outer scope
            // stands, and not to the folder from before both.
            RuntimeTree::ChdirScope inner(tree.path("doc"));
            QCOMPARE(QDir::currentPath(), tree.path("doc"));
        }
        QCOMPARE(QDir::currentPath(), tree.path());
    }
    QCOMPARE(QDir::currentPath(), before);

    {
        // A scope that could not enter its folder must leave the current one alone, both while it
        // lives and when it is destroyed. That is why the folder is compared inside the block and
        // once more after it.
        RuntimeTree::ChdirScope missing(tree.path("no/such/folder"));
        QVERIFY(!missing.isValid());
        QCOMPARE(QDir::currentPath(), before);
    }
    QCOMPARE(QDir::currentPath(), before);
}

// ---- HttpServer ----------------------------------------------------------

void TestSupport::httpRoutes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("get") << QByteArray("GET") << "/hello" << 200 << QByteArray("hello");
    QTest::newRow("query is not part of the path") << QByteArray("GET") << "/hello?x=1" << 200 << QByteArray("hello");
    // The path has a route, but for GET; another method gets the same 404 as an unknown path.
    QTest::newRow("method must match") << QByteArray("DELETE") << "/hello" << 404 << QByteArray("Not Found");
    QTest::newRow("any method") << QByteArray("PUT") << "/any" << 202 << QByteArray("any");
    // The "*" route answers HEAD with its status 202, while its body "any" must not reach the
    // client.
    QTest::newRow("head has no body") << QByteArray("HEAD") << "/any" << 202 << QByteArray();
    QTest::newRow("later route wins") << QByteArray("GET") << "/twice" << 200 << QByteArray("second");
    // The route is registered as "/a b", so the server has to decode %20 before it looks for a
    // match.
    QTest::newRow("encoded path") << QByteArray("GET") << "/a%20b" << 200 << QByteArray("space");
    QTest::newRow("unknown path") << QByteArray("GET") << "/nothing" << 404 << QByteArray("Not Found");
    QTest::newRow("handler error status") << QByteArray("POST") << "/fail" << 500 << QByteArray("broken");
}

void TestSupport::httpRoutes()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // A new server for each row, so that the request count of 1 checked below stands for this
    // row's request alone.
    HttpServer server;
    server.route("GET", "/hello", HttpResponse(200, "hello"));
    server.route("*", "/any", HttpResponse(202, "any"));
    server.route("GET", "/twice", HttpResponse(200, "first"));
    // Same method and path as the line before; the row "later route wins" expects this body.
    server.route("GET", "/twice", HttpResponse(200, "second"));
    server.route("GET", "/a b", HttpResponse(200, "space"));
    server.route("POST", "/fail", [](const HttpRequest&) { return HttpResponse(500, "broken"); });
    QVERIFY(server.start());
    QCOMPARE(server.serverAddress(), QHostAddress(QHostAddress::LocalHost));

    const Fetched got = fetch(server.url(path), method, method == "GET" ? QByteArray() : QByteArray("x"));
    QCOMPARE(got.status, status);
    QCOMPARE(got.body, body);
    QCOMPARE(server.requestCount(), 1);
    QCOMPARE(server.requests().at(0).method, method);
}

void TestSupport::httpRecordsRequest()
{
    HttpServer server;
    // The handler asks for the header in lower case, while the client sends "X-Token". The value
    // comes back in X-Echo, so the client's side proves that the lookup ignores case.
    server.route("POST", "/submit", [](const HttpRequest& r) {
        return HttpResponse(200, "got " + r.body).setHeader("X-Echo", r.header("x-token"));
    });
    QVERIFY(server.start());
    // The spy has to be in place before the request goes out, or it would miss the signal.
    QSignalSpy received(&server, &HttpServer::requestReceived);

    QNetworkAccessManager nam;
    QNetworkRequest request(server.url("/submit?id=7&x=%C3%A4"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml"));
    request.setRawHeader("X-Token", "secret");
    // The body contains an empty line, the same bytes that end the headers. A server that searched
    // for them again, instead of counting the length, would cut it short.
    QNetworkReply* reply = nam.post(request, QByteArray("<a>\r\n\r\n</a>"));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(15000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("got <a>\r\n\r\n</a>"));
    QCOMPARE(reply->rawHeader("X-Echo"), QByteArray("secret"));
    delete reply;

    QCOMPARE(received.count(), 1);
    // The signal carries a number that starts at 0 for the first request.
    QCOMPARE(received.at(0).at(0).toInt(), 0);
    const HttpRequest r = server.requests().at(0);
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QStringLiteral("/submit"));
    // The query keeps its percent encoding, unlike the path, which is compared in decoded form.
    QCOMPARE(r.query, QByteArray("id=7&x=%C3%A4"));
    QCOMPARE(r.version, QByteArray("HTTP/1.1"));
    QCOMPARE(r.header("content-type"), QByteArray("application/xml"));
    QCOMPARE(r.header("X-TOKEN"), QByteArray("secret"));
    QCOMPARE(r.body, QByteArray("<a>\r\n\r\n</a>"));
    QVERIFY(!r.tls);
}

void TestSupport::httpKeepAliveAndClose()
{
    HttpServer server;
    server.route("GET", "/", HttpResponse(200, "root"));
    QVERIFY(server.start());

    QNetworkAccessManager nam;
    // Both requests go through one manager, so the second can use the socket the first left open.
    // A server that closed after its answer would show two connections below.
    QCOMPARE(fetch(server.url(), "GET", {}, &nam).body, QByteArray("root"));
    QCOMPARE(fetch(server.url(), "GET", {}, &nam).body, QByteArray("root"));
    QCOMPARE(server.connectionCount(), 1);

    // A client asking to close gets "Connection: close" and a closed socket.
    QTcpSocket socket;
    // A raw socket shows the exact bytes of both answers, which a network access manager would
    // already have taken apart.
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(5000));
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    // The HEAD answer must end at its headers, or the GET after it is misread.
    socket.write("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The server closes after the second answer, so once the signal is there, readAll() returns
    // everything that was sent.
    QVERIFY(closed.wait(5000));
    const QByteArray answer = socket.readAll();
    // Searching from position 1 passes over the status line at position 0, so the hit is where the
    // second answer begins.
    const int second = answer.indexOf("HTTP/1.1 200 OK\r\n", 1);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n") && second > 0, answer.constData());
    const QByteArray head = answer.left(second);
    const QByteArray get = answer.mid(second);
    // HEAD announces the length that GET would deliver, 4 for "root", yet the answer must end with
    // the empty line after its headers.
    QVERIFY(head.contains("\r\nContent-Length: 4\r\n"));
    QVERIFY(head.endsWith("\r\n\r\n"));
    // Just the second request asked to close, so the first answer must not announce it.
    QVERIFY(!head.contains("Connection: close"));
    QVERIFY(get.contains("\r\nConnection: close\r\n"));
    QVERIFY(get.contains("\r\nContent-Length: 4\r\n"));
    QVERIFY(get.endsWith("\r\n\r\nroot"));
}

void TestSupport::httpBodyInPieces()
{
    HttpServer server;
    // The handler returns the body in capitals, so the client can tell an answer made from the
    // whole body from an echo of raw input.
    server.route("POST", "/p", [](const HttpRequest& r) { return HttpResponse(200, r.body.toUpper()); });
    QVERIFY(server.start());

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(socket.waitForConnected(5000));
    // The first cut falls inside a header name, the second inside the body, where 3 of the 6
    // announced bytes have arrived.
    socket.write("POST /p HTTP/1.1\r\nContent-Le");
    socket.flush();
    socket.write("ngth: 6\r\n\r\nabc");
    QVERIFY(socket.waitForBytesWritten(5000));
    // Two requests in one write, the second cut short; nothing is answered early.
    socket.write("def" "POST /p HTTP/1.1\r\nContent-Length: 2\r\n\r\nxy"
                 "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nz");
    // The first body is now complete, and the second request came whole. The third has 1 of its 3
    // body bytes, so the count must stop at 2.
    QVERIFY(server.waitForRequests(2));
    QCOMPARE(server.requests().at(0).body, QByteArray("abcdef"));
    QCOMPARE(server.requests().at(1).body, QByteArray("xy"));
    QCOMPARE(server.requestCount(), 2);
    // The missing two bytes complete the third body to "zzz".
    socket.write("zz");
    QVERIFY(server.waitForRequests(3));
    QCOMPARE(server.requests().at(2).body, QByteArray("zzz"));

    QByteArray answers;
    // The answers may arrive in several pieces, so each try adds what has come in until three
    // status lines are there.
    QTRY_VERIFY((answers += socket.readAll()).count("HTTP/1.1 200 OK") == 3);
    QVERIFY(answers.contains("ABCDEF") && answers.contains("XY") && answers.endsWith("ZZZ"));

    // Chunked bodies are refused rather than misread.
    QTcpSocket chunked;
    chunked.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(chunked.waitForConnected(5000));
    QSignalSpy closed(&chunked, &QTcpSocket::disconnected);
    chunked.write("POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    QVERIFY(closed.wait(5000));
    QVERIFY(chunked.readAll().startsWith("HTTP/1.1 501 "));
    // The refused request is not recorded: the count stays at the three from the first socket.
    QCOMPARE(server.requestCount(), 3);
}

// Covers the four combinations of staying silent or closing, each set on one route or on the whole
// server.
void TestSupport::httpSilentBehaviours_data()
{
    QTest::addColumn<bool>("globalMode");
    QTest::addColumn<bool>("close");

    QTest::newRow("route never answers") << false << false;
    QTest::newRow("route closes") << false << true;
    QTest::newRow("server never answers") << true << false;
    QTest::newRow("server closes") << true << true;
}

void TestSupport::httpSilentBehaviours()
{
    QFETCH(bool, globalMode);
    QFETCH(bool, close);

    HttpServer server;
    server.route("GET", "/ok", HttpResponse(200, "ok"));
    server.route("GET", "/silent", close ? HttpResponse::closeConnection() : HttpResponse::neverAnswer());
    QVERIFY(server.start());
    if (globalMode)
        server.setMode(close ? HttpServer::CloseConnection : HttpServer::NeverAnswer);

    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(silent.waitForConnected(5000));
    QSignalSpy closed(&silent, &QTcpSocket::disconnected);
    // With the mode set for the whole server, even /ok must stay without an answer, although it
    // has an ordinary route.
    silent.write(globalMode ? "GET /ok HTTP/1.1\r\n\r\n" : "GET /silent HTTP/1.1\r\n\r\n");
    // A request is recorded even if it gets no answer, which tells the test that the server has
    // read it.
    QVERIFY(server.waitForRequests(1));

    if (close) {
        // The connection may have closed while waitForRequests() was running. wait() alone would
        // then look for a second signal and time out.
        QVERIFY(closed.count() == 1 || closed.wait(5000));
    } else {
        // A request served after the silent one shows the server has moved on.
        server.setMode(HttpServer::Normal);
        QCOMPARE(fetch(server.url("/ok")).body, QByteArray("ok"));
        QCOMPARE(closed.count(), 0);
        QCOMPARE(silent.state(), QAbstractSocket::ConnectedState);
    }
    // In both cases not one byte was sent back, not even a status line.
    QCOMPARE(silent.readAll(), QByteArray());

    // Through the network access manager the client sees the two outcomes.
    if (globalMode)
        server.setMode(close ? HttpServer::CloseConnection : HttpServer::NeverAnswer);
    QNetworkAccessManager nam;
    QNetworkRequest request(server.url(globalMode ? "/ok" : "/silent"));
    // A server that never answers would otherwise keep the request open past the wait below. The
    // timeout of 300 ms aborts it, and Qt reports that as OperationCanceledError.
    request.setTransferTimeout(300);
    QNetworkReply* reply = nam.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(15000));
    QVERIFY(reply->error() != QNetworkReply::NoError);
    if (close)
        QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    else
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    delete reply;
}

// Fetches the same address three times: refused while the CA is unknown, accepted once it is
// trusted, and refused again after the default configuration is restored.
void TestSupport::httpsTrust()
{
    TestCertificate cert;
    QVERIFY2(cert.generate(), qPrintable(cert.error()));
    QVERIFY(cert.isValid());
    QVERIFY(!cert.caCertificate().isNull() && !cert.caKey().isNull());
    // The issuer named in the server certificate must be the subject of the CA, which ties the two
    // files to one chain.
    QCOMPARE(cert.serverCertificate().issuerInfo(QSslCertificate::CommonName),
             cert.caCertificate().subjectInfo(QSslCertificate::CommonName));
    const auto names = cert.serverCertificate().subjectAlternativeNames();
    QVERIFY(names.values(QSsl::IpAddressEntry).contains("127.0.0.1"));
    QVERIFY(names.values(QSsl::DnsEntry).contains("localhost"));
    QVERIFY(QFileInfo::exists(cert.caCertificateFile()));

    HttpServer server;
    server.setTls(cert.serverCertificate(), cert.serverKey());
    server.route("GET", "/secret", HttpResponse(200, "secret body"));
    QVERIFY(server.start());
    QCOMPARE(server.url("/secret").scheme(), QStringLiteral("https"));

    const Fetched untrusted = fetch(server.url("/secret"));
    QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(!untrusted.sslErrors.isEmpty());
    QVERIFY(untrusted.body.isEmpty());
    // The handshake fails before any HTTP is sent, so the server has no request to record.
    QCOMPARE(server.requestCount(), 0);
    // The server may learn of the broken handshake later than the client does, so this is tried
    // repeatedly.
    QTRY_VERIFY(!server.tlsErrors().isEmpty());

    // fetch() makes its manager and request after this call, so they start from the changed
    // default configuration.
    cert.trustInDefaultConfiguration();
    const Fetched trusted = fetch(server.url("/secret"));
    QCOMPARE(trusted.error, QNetworkReply::NoError);
    QCOMPARE(trusted.body, QByteArray("secret body"));
    QVERIFY(trusted.sslErrors.isEmpty());
    QCOMPARE(server.requestCount(), 1);
    QVERIFY(server.requests().at(0).tls);
    QVERIFY(server.encryptedCount() >= 1);

    TestCertificate::restoreDefaultConfiguration();
    QVERIFY(!QSslConfiguration::defaultConfiguration().caCertificates().contains(cert.caCertificate()));
    // Restoring has to work for new connections too, not just in the list of certificates.
    QCOMPARE(fetch(server.url("/secret")).error, QNetworkReply::SslHandshakeFailedError);
}

// ---- DialogAnswerer ------------------------------------------------------

void TestSupport::answerMessageBoxCritical()
{
    DialogAnswerer answerer;
    answerer.answer(QMessageBox::Ok);
    // A queued answer counts as pending until a dialog has used it up; below the count is back at
    // 0.
    QCOMPARE(answerer.pending(), 1);

    const auto result = QMessageBox::critical(nullptr, "Sorvanite", "The database cannot be opened.");

    QCOMPARE(result, QMessageBox::Ok);
    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(answerer.answered().size(), 1);
    const DialogAnswerer::Record r = answerer.answered().at(0);
    QCOMPARE(r.className, QStringLiteral("QMessageBox"));
    QCOMPARE(r.title, QStringLiteral("Sorvanite"));
    QCOMPARE(r.text, QStringLiteral("The database cannot be opened."));
    // The box was called without buttons, and QMessageBox then offers OK alone.
    QCOMPARE(r.buttons, QStringList{ "OK" });
    QCOMPARE(r.pressed, QStringLiteral("OK"));
    QVERIFY(r.failure.isEmpty());
}

void TestSupport::answerQuestion_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");

    QTest::newRow("standard Yes") << "yes" << int(QMessageBox::Yes);
    QTest::newRow("standard No") << "no" << int(QMessageBox::No);
    QTest::newRow("reject role") << "rejectRole" << int(QMessageBox::Cancel);
    // A message box has no single accept button by nature; among Yes, No and Cancel this row
    // expects Yes.
    QTest::newRow("accept") << "accept" << int(QMessageBox::Yes);
    // Rejecting is expected to have the same effect as the Escape key, which a message box maps to
    // Cancel here.
    QTest::newRow("reject presses the escape button") << "reject" << int(QMessageBox::Cancel);
}

void TestSupport::answerQuestion()
{
    QFETCH(QString, how);
    QFETCH(int, expected);

    DialogAnswerer answerer;
    // The rows carry a word for the kind of answer, which is turned into one call on the answerer
    // here.
    if (how == "yes")
        answerer.answer(QMessageBox::Yes);
    else if (how == "no")
        answerer.answer(QMessageBox::No);
    else if (how == "rejectRole")
        answerer.answerRole(QDialogButtonBox::RejectRole);
    else if (how == "accept")
        answerer.accept();
    else
        answerer.reject();

    QMessageBox box(QMessageBox::Question, "Save", "Save the changes?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setInformativeText("The medium was changed.");
    box.exec();
    // The clicked button is checked instead of the result of exec(), as it shows that a button was
    // really pressed.
    QCOMPARE(int(box.standardButton(box.clickedButton())), expected);

    // value(0) gives an empty record if nothing was answered, so the comparisons fail instead of
    // the program aborting.
    const DialogAnswerer::Record r = answerer.answered().value(0);
    QCOMPARE(r.text, QStringLiteral("Save the changes?"));
    QCOMPARE(r.informativeText, QStringLiteral("The medium was changed."));
    QCOMPARE(r.buttons.size(), 3);
    QVERIFY(r.buttons.contains("Yes") && r.buttons.contains("No") && r.buttons.contains("Cancel"));
    // The button's text may hold an & that marks its shortcut key; the record is expected without
    // it.
    QCOMPARE(r.pressed, box.clickedButton()->text().remove('&'));
}

// The pressed column is empty where the dialog is ended directly and not through one of its
// buttons, as with accept, reject and the callback.
void TestSupport::answerDialog_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("pressed");

    QTest::newRow("standard Cancel") << "cancel" << int(QDialog::Rejected) << "Cancel";
    QTest::newRow("accept role") << "acceptRole" << int(QDialog::Accepted) << "OK";
    QTest::newRow("accept") << "accept" << int(QDialog::Accepted) << "";
    QTest::newRow("reject") << "reject" << int(QDialog::Rejected) << "";
    QTest::newRow("callback") << "callback" << int(QDialog::Accepted) << "";
}

void TestSupport::answerDialog()
{
    QFETCH(QString, how);
    QFETCH(int, expected);
    QFETCH(QString, pressed);

    DialogAnswerer answerer;
    if (how == "cancel")
        answerer.answer(QDialogButtonBox::Cancel);
    else if (how == "acceptRole")
        answerer.answerRole(QDialogButtonBox::AcceptRole);
    else if (how == "accept")
        answerer.accept();
    else if (how == "reject")
        answerer.reject();
    else
        answerer.answerWith([](QWidget* w) {
            // The callback gets the open dialog itself. It has to close it as well, or exec() in
            // the test would not return.
            w->findChild<QLineEdit*>("edit")->setText("typed");
            static_cast<QDialog*>(w)->accept();
        });

    std::unique_ptr<QDialog> dialog(makeDialog(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, "Name:"));
    QCOMPARE(dialog->exec(), expected);
    // The dialog is closed but not yet deleted, so the typed text can still be read.
    if (how == "callback")
        QCOMPARE(dialog->findChild<QLineEdit*>("edit")->text(), QStringLiteral("typed"));

    QCOMPARE(answerer.answered().size(), 1);
    const DialogAnswerer::Record r = answerer.answered().at(0);
    QCOMPARE(r.title, QStringLiteral("Edit Thing"));
    QCOMPARE(r.text, QStringLiteral("Name:"));
    QCOMPARE(r.buttons.size(), 2);
    QCOMPARE(r.pressed, pressed);
}

void TestSupport::answerOpenedDialog()
{
    DialogAnswerer answerer;
    answerer.answer(QDialogButtonBox::Ok);
    std::unique_ptr<QDialog> dialog(makeDialog(QDialogButtonBox::Ok, "Window-modal"));
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    // Unlike exec(), open() returns at once, so the test has to wait for the finished signal. The
    // spy was made before this call in order not to miss it.
    dialog->open();
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    QCOMPARE(answerer.answered().value(0).text, QStringLiteral("Window-modal"));
}

void TestSupport::answerSequenceAndNested()
{
    DialogAnswerer answerer;
    // The answers are used up in this order, one for each dialog: No for the question, the accept
    // role for the outer dialog, Ok for the box opened from it.
    answerer.answer(QMessageBox::No);
    answerer.answerRole(QDialogButtonBox::AcceptRole);
    answerer.answer(QMessageBox::Ok);

    QCOMPARE(QMessageBox::question(nullptr, "First", "One?"), QMessageBox::No);

    // The second dialog opens a third from its accept handler, inside exec().
    std::unique_ptr<QDialog> dialog(makeDialog(QDialogButtonBox::Ok, "Outer"));
    QMessageBox::StandardButton inner = QMessageBox::NoButton;
    // The signal comes while the outer exec() has not yet returned, so the third box runs an event
    // loop inside it. The answerer must serve that box there, or both would stay open.
    connect(dialog.get(), &QDialog::accepted, this,
            [&] { inner = QMessageBox::information(nullptr, "Third", "Saved."); });
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    // The variable started as NoButton, so Ok shows that the nested box ran and got its answer.
    QCOMPARE(inner, QMessageBox::Ok);

    QCOMPARE(answerer.pending(), 0);
    const auto records = answerer.answered();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).title, QStringLiteral("First"));
    // The outer dialog is recorded before the box that its own answer brought up.
    QCOMPARE(records.at(1).title, QStringLiteral("Edit Thing"));
    QCOMPARE(records.at(2).title, QStringLiteral("Third"));
    QCOMPARE(records.at(2).text, QStringLiteral("Saved."));
}

void TestSupport::answerMismatchDoesNotHang()
{
    DialogAnswerer answerer;
    // A plain warning() offers just OK, so the queued Save cannot be pressed.
    answerer.answer(QMessageBox::Save);
    QMessageBox::warning(nullptr, "Warn", "Only OK here.");
    QCOMPARE(answerer.answered().size(), 1);
    // The mismatch is kept in the record, where a test can find it, while the box is closed all
    // the same.
    QVERIFY(!answerer.answered().at(0).failure.isEmpty());
    // Rejected: a box with one button takes that one as its escape button.
    QCOMPARE(answerer.answered().at(0).pressed, QStringLiteral("OK"));
}

void TestSupport::rejectUnexpected()
{
    DialogAnswerer answerer;
    // No answer is queued in this test, so both dialogs below count as unexpected.
    answerer.setRejectUnexpected(true);

    // A modeless message box, as shown for non-blocking errors.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, "Note", "Shown without exec.", QMessageBox::Ok);
    // Closing the box now deletes it, which sets the QPointer to null. The check for !box below
    // relies on that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    // show() does not block, so the event loop has to run here for the answerer to get its turn.
    QVERIFY(answerer.waitForAnswered(1));
    QTRY_VERIFY(!box);

    // The one button is also the escape button, so a rejected box still returns Ok.
    QCOMPARE(QMessageBox::information(nullptr, "Again", "Unexpected too."), QMessageBox::Ok);
    QCOMPARE(answerer.answered().size(), 2);
    for (const auto& r : answerer.answered())
        QCOMPARE(r.failure, QStringLiteral("unexpected dialog"));
}

// The dialogs need a QApplication, which this macro sets up in a test that links Qt Widgets.
QTEST_MAIN(TestSupport)
#include "tst_testsupport.moc"
