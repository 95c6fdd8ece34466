#ifndef SORVTEST_HTTPSERVER_H
#define SORVTEST_HTTPSERVER_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace SorvTest {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method;   // "GET"
    QByteArray target;   // as sent: "/a%20b?x=1"
    QString path;        // decoded, without the query: "/a b"
    QByteArray query;    // "x=1"
    QByteArray version;  // "HTTP/1.1"
    HttpHeaders headers; // in order, names as sent
    QByteArray body;
    bool tls = false;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};

struct HttpResponse
{
    enum Action {
        Respond,
        NeverAnswer,     // keep the connection open and never answer (timeouts)
        CloseConnection, // close the connection without an answer
        Stream           // the body comes piece by piece, see streamed()
    };

    HttpResponse(int status = 200, const QByteArray& body = QByteArray(),
                 const QByteArray& contentType = QByteArrayLiteral("text/plain; charset=utf-8"));
    static HttpResponse neverAnswer();
    static HttpResponse closeConnection();
    // The body in pieces: `next` gives one piece per call, the first at
    // once and each later one `intervalMs` after the one before (0: as soon
    // as the socket has passed the earlier ones on); an empty piece ends the
    // body and the connection. Only a piece at a time is held, so a body of
    // any size costs the server little. No Content-Length is sent unless
    // set as a header. Each request needs a response of its own (`next`
    // keeps its place).
    static HttpResponse streamed(int status, std::function<QByteArray()> next, int intervalMs = 0,
                                 const QByteArray& contentType = QByteArrayLiteral("text/xml"));
    // Sets (replaces) a header.
    HttpResponse& setHeader(const QByteArray& name, const QByteArray& value);

    int status = 200;
    HttpHeaders headers;    // Content-Length is added when missing
    QByteArray body;
    Action action = Respond;
    std::function<QByteArray()> nextPiece; // Stream only
    int pieceInterval = 0;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A small HTTP/1.1 server for tests, on 127.0.0.1 and a free port only,
// optionally over TLS. Requests are matched to routes by method and decoded
// path; unmatched ones get the fallback (404 by default). Every complete
// request is recorded. Request bodies need a Content-Length; chunked bodies
// are answered 501. HEAD is served by a GET route unless it has its own, and
// gets the response's headers without its body. Connections are kept alive
// unless the client asks for "Connection: close" (or speaks HTTP/1.0) or the
// response carries it.
//
//   SorvTest::HttpServer server;
//   server.route("POST", "/submit", SorvTest::HttpResponse(200, "done"));
//   QVERIFY(server.start());
//   ... post to server.url("/submit") ...
//   QTRY_COMPARE(server.requestCount(), 1);
class HttpServer : public QTcpServer
{
    Q_OBJECT
public:
    enum Mode {
        Normal,
        NeverAnswer,    // record requests, answer none
        CloseConnection // record requests, then close without an answer
    };

    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    // Serve TLS with this certificate and key (before start()). `chain` holds
    // intermediates sent after the certificate.
    void setTls(const QSslCertificate& certificate, const QSslKey& key,
                const QList<QSslCertificate>& chain = QList<QSslCertificate>());
    bool isTls() const { return m_tls; }

    // Listens on 127.0.0.1 with a port chosen by the system.
    bool start();
    // "http(s)://127.0.0.1:<port>" + path; path may carry a query.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // method "*" matches any method. A later route for the same pair wins.
    void route(const QByteArray& method, const QString& path, HttpHandler handler);
    void route(const QByteArray& method, const QString& path, const HttpResponse& response);
    void setFallback(HttpHandler handler);
    // Overrides every route while not Normal.
    void setMode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }

    QList<HttpRequest> requests() const { return m_requests; }
    int requestCount() const { return m_requests.size(); }
    void clearRequests() { m_requests.clear(); }
    bool waitForRequests(int count, int timeoutMs = 5000);

    // Connections accepted so far (a kept-alive connection counts once).
    int connectionCount() const { return m_connectionCount; }
    // TLS connections that completed the handshake.
    int encryptedCount() const { return m_encryptedCount; }
    // Errors the server side saw on TLS connections (a client refusing the
    // certificate shows here as a failed handshake).
    QStringList tlsErrors() const { return m_tlsErrors; }

signals:
    void requestReceived(int index);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Route
    {
        QByteArray method;
        QString path;
        HttpHandler handler;
    };
    struct Connection
    {
        QByteArray buffer;
        bool done = false; // answered for good (closing, or never answering)
    };

    void setupSocket(QTcpSocket* socket);
    void readFrom(QTcpSocket* socket);
    // False when the connection is finished with.
    bool serveOne(QTcpSocket* socket, Connection& connection);
    void writeResponse(QTcpSocket* socket, const HttpResponse& response, bool close);
    void writeStream(QTcpSocket* socket, const HttpResponse& response);
    HttpResponse dispatch(const HttpRequest& request) const;

    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QList<QSslCertificate> m_chain;
    QList<Route> m_routes;
    HttpHandler m_fallback;
    Mode m_mode = Normal;
    QList<HttpRequest> m_requests;
    QHash<QTcpSocket*, Connection> m_connections;
    int m_connectionCount = 0;
    int m_encryptedCount = 0;
    QStringList m_tlsErrors;
};

}

#endif
