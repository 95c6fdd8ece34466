/*
 * Accepts loopback connections, cuts the bytes they deliver into HTTP requests and answers them
 * from a table of handlers. incomingConnection() makes the plain or TLS socket and setupSocket()
 * gives it an entry in m_connections; readFrom() then gathers bytes there and calls serveOne() as
 * long as whole requests can be served. serveOne() records a request, lets the server mode or
 * dispatch() choose the response and passes it to writeResponse() or writeStream(). The work is
 * driven by socket signals, so a test must keep events running while it waits.
 */
#include "httpserver.h"

#include <QSslSocket>
#include <QTest>
#include <QTimer>

namespace SorvTest {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // Codes outside the list still give a valid status line: 418 goes out as "HTTP/1.1 418
    // Status".
    default: return "Status";
    }
}

// A missing header and one with an empty value both come back empty, and the callers treat the two
// alike.
QByteArray headerOf(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Feeds a streamed body to its socket and goes with it.
class BodyStream : public QObject
{
public:
    BodyStream(QTcpSocket* socket, std::function<QByteArray()> next, int intervalMs)
        : QObject(socket)
        , m_socket(socket)
        , m_next(std::move(next))
    {
        // With an interval the timer alone sets the pace and the backlog is not looked at. The
        // first piece goes out at once, not after one interval.
        if (intervalMs > 0) {
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] { sendPiece(); });
            timer->start(intervalMs);
            sendPiece();
        } else {
            connect(socket, &QIODevice::bytesWritten, this, [this] { fill(); });
            // bytesWritten alone would not do for TLS: encrypted bytes can still be waiting after
            // the plain ones have been taken over, and their departure has to trigger a refill
            // too.
            if (auto* tls = qobject_cast<QSslSocket*>(socket))
                connect(tls, &QSslSocket::encryptedBytesWritten, this, [this] { fill(); });
            fill();
        }
    }

private:
    // Keeps a little ahead of the socket, never the whole body; a TLS
    // socket holds what it has encrypted apart.
    void fill()
    {
        // The backlog is checked before each piece, so it can pass the limit by up to one piece.
        // From an empty backlog, pieces of 64 KiB stop the loop after four, at 262144 bytes.
        while (!m_ended && pending() < 256 * 1024)
            sendPiece();
    }

    qint64 pending() const
    {
        const auto* tls = qobject_cast<QSslSocket*>(m_socket);
        return m_socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    }

    void sendPiece()
    {
        // The timer goes on ticking and the socket goes on reporting written bytes after the end,
        // so this keeps m_next from being asked again.
        if (m_ended)
            return;
        const QByteArray piece = m_next();
        if (piece.isEmpty()) {
            m_ended = true;
            // Closes only after the pieces already written have left. Without a Content-Length,
            // this close is what tells the client that the body is complete.
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->write(piece);
    }

    QTcpSocket* m_socket;
    std::function<QByteArray()> m_next;
    bool m_ended = false;
};

}

QByteArray HttpRequest::header(const QByteArray& name) const
{
    return headerOf(headers, name);
}

HttpResponse::HttpResponse(int status, const QByteArray& body, const QByteArray& contentType)
    : status(status)
    , body(body)
{
    if (!contentType.isEmpty())
        headers.append({ QByteArrayLiteral("Content-Type"), contentType });
}

HttpResponse HttpResponse::neverAnswer()
{
    HttpResponse r;
    r.action = NeverAnswer;
    return r;
}

HttpResponse HttpResponse::closeConnection()
{
    HttpResponse r;
    r.action = CloseConnection;
    return r;
}

HttpResponse HttpResponse::streamed(int status, std::function<QByteArray()> next, int intervalMs,
                                    const QByteArray& contentType)
{
    HttpResponse r(status, QByteArray(), contentType);
    r.action = Stream;
    r.nextPiece = std::move(next);
    r.pieceInterval = intervalMs;
    return r;
}

HttpResponse& HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    // A replaced header keeps its place and the spelling it was first given; only the value
    // changes.
    for (auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return *this;
        }
    }
    headers.append({ name, value });
    return *this;
}

HttpServer::HttpServer(QObject* parent)
    : QTcpServer(parent)
{
    // dispatch() calls the fallback without testing it, so m_fallback must hold a callable from
    // the start.
    m_fallback = [](const HttpRequest&) { return HttpResponse(404, "Not Found"); };
}

HttpServer::~HttpServer()
{
    // The sockets would otherwise report their end to a half-destroyed server.
    const auto sockets = m_connections.keys();
    for (QTcpSocket* s : sockets) {
        QObject::disconnect(s, nullptr, this, nullptr);
        // Drops unsent data instead of waiting for it. Deleting the socket then also deletes a
        // BodyStream still feeding it, as that is its child.
        s->abort();
        delete s;
    }
    m_connections.clear();
}

void HttpServer::setTls(const QSslCertificate& certificate, const QSslKey& key,
                        const QList<QSslCertificate>& chain)
{
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
    m_chain = chain;
}

bool HttpServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

// The port is known only after start() has succeeded. A missing leading slash is added, so
// "submit" and "/submit" give the same URL.
QUrl HttpServer::url(const QString& path) const
{
    const QString base = QStringLiteral("%1://127.0.0.1:%2")
                             .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                             .arg(serverPort());
    return QUrl(base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

void HttpServer::route(const QByteArray& method, const QString& path, HttpHandler handler)
{
    m_routes.append({ method, path, std::move(handler) });
}

void HttpServer::route(const QByteArray& method, const QString& path, const HttpResponse& response)
{
    // Each request gets a copy of this response. State that a streamed response's callback holds
    // through a shared pointer is not copied with it, so a second request would go on where the
    // first stopped; such a reply needs a handler that builds it anew.
    route(method, path, [response](const HttpRequest&) { return response; });
}

void HttpServer::setFallback(HttpHandler handler)
{
    m_fallback = std::move(handler);
}

bool HttpServer::waitForRequests(int count, int timeoutMs)
{
    // Counts the requests recorded since the last clearRequests(), so it returns at once when
    // enough are already there.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

void HttpServer::incomingConnection(qintptr socketDescriptor)
{
    if (!m_tls) {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
        setupSocket(socket);
        return;
    }

    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // The server's own certificate has to come first, followed by the intermediates.
    if (m_chain.isEmpty())
        socket->setLocalCertificate(m_certificate);
    else
        socket->setLocalCertificateChain(QList<QSslCertificate>{ m_certificate } + m_chain);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::encrypted, this, [this] { ++m_encryptedCount; });
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) {
                for (const QSslError& e : errors)
                    m_tlsErrors.append(e.errorString());
            });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        // After the handshake a client closing the connection is no TLS error.
        if (!socket->isEncrypted())
            m_tlsErrors.append(socket->errorString());
    });
    setupSocket(socket);
    // Comes after the signal connections and the entry in m_connections, so that the outcome of
    // the handshake and the first decrypted bytes find their handlers in place.
    socket->startServerEncryption();
}

void HttpServer::setupSocket(QTcpSocket* socket)
{
    // Counted before any handshake, so a TLS client that refuses the certificate raises
    // connectionCount() but not encryptedCount().
    ++m_connectionCount;
    m_connections.insert(socket, Connection());
    connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        m_connections.remove(socket);
        socket->deleteLater();
    });
}

void HttpServer::readFrom(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // Read even when the connection is done, so that late bytes are thrown away and do not pile up
    // in the socket.
    const QByteArray data = socket->readAll();
    if (it->done)
        return;
    it->buffer.append(data);
    // Looked up again each round: serving may close the socket or run a
    // handler that changes the set of connections.
    for (;;) {
        it = m_connections.find(socket);
        if (it == m_connections.end() || it->done || !serveOne(socket, *it))
            return;
    }
}

// Returns true only after a normal response that leaves the connection open, which makes
// readFrom() try the rest of the buffer. False can also mean that the request is still incomplete:
// done then stays unset, the buffer is untouched, and the next readyRead starts over from the
// head.
bool HttpServer::serveOne(QTcpSocket* socket, Connection& connection)
{
    QByteArray& buffer = connection.buffer;
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;

    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // below.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    HttpRequest request;
    request.tls = m_tls;
    bool wellFormed = requestLine.size() == 3 && requestLine.at(2).startsWith("HTTP/");
    if (wellFormed) {
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
        request.version = requestLine.at(2);
        const int q = request.target.indexOf('?');
        // The query is cut off before decoding, so an encoded question mark stays in the path:
        // "/a%3Fb?x=1" gives path "/a?b" and query "x=1".
        request.path = QUrl::fromPercentEncoding(q < 0 ? request.target : request.target.left(q));
        request.query = q < 0 ? QByteArray() : request.target.mid(q + 1);
    }
    for (int i = 1; i < lines.size() && wellFormed; ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Catches a line without a colon (-1) as well as one with an empty name (0).
        if (colon <= 0) {
            wellFormed = false;
            break;
        }
        request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }

    HttpResponse refusal;
    bool refuse = false;
    int length = 0;
    if (!wellFormed) {
        refusal = HttpResponse(400, "Bad Request");
        refuse = true;
    } else if (!request.header("Transfer-Encoding").isEmpty()) {
        refusal = HttpResponse(501, "Only Content-Length bodies are supported");
        refuse = true;
    } else {
        // No Content-Length means no body: length stays 0 and ok stays true. Text such as "12x" or
        // a number too large for int clears ok.
        const QByteArray lengthHeader = request.header("Content-Length");
        bool ok = true;
        if (!lengthHeader.isEmpty())
            length = lengthHeader.toInt(&ok);
        if (!ok || length < 0) {
            refusal = HttpResponse(400, "Bad Content-Length");
            refuse = true;
        }
    }
    if (refuse) {
        // After a refusal it is unclear where the next request would begin, so the connection ends
        // here. The request is not recorded and requestReceived is not emitted.
        connection.done = true;
        writeResponse(socket, refusal, true);
        return false;
    }

    const int bodyStart = headEnd + 4;
    // With the head ending at 40 and a length of 10, the body starts at 44 and 54 bytes are
    // needed; until then nothing is removed.
    if (buffer.size() < bodyStart + length)
        return false;
    request.body = buffer.mid(bodyStart, length);
    // What remains is the start of the next request, if the client sent several without waiting.
    buffer.remove(0, bodyStart + length);

    // Recorded before the response is chosen, so requests that get no answer count too and a
    // handler already finds its own request in the list.
    m_requests.append(request);
    const int index = m_requests.size() - 1;

    HttpResponse response;
    if (m_mode == NeverAnswer)
        response = HttpResponse::neverAnswer();
    else if (m_mode == CloseConnection)
        response = HttpResponse::closeConnection();
    else
        response = dispatch(request);

    // `connection` may be gone once the socket is told to disconnect.
    bool more = false;
    switch (response.action) {
    case HttpResponse::NeverAnswer:
        connection.done = true;
        break;
    case HttpResponse::CloseConnection:
        connection.done = true;
        socket->disconnectFromHost();
        break;
    case HttpResponse::Stream:
        connection.done = true;
        writeStream(socket, response);
        break;
    case HttpResponse::Respond: {
        const QByteArray connectionHeader = request.header("Connection").toLower();
        // HTTP/1.1 without a Connection header stays open and HTTP/1.0 without one closes. A
        // "close" in the response wins even over a client's "keep-alive".
        const bool close = connectionHeader == "close"
            || (request.version == "HTTP/1.0" && connectionHeader != "keep-alive")
            || headerOf(response.headers, "Connection").toLower() == "close";
        connection.done = close;
        more = !close;
        HttpResponse out = response;
        // The length must be set before the body is cleared, or writeResponse() would announce 0.
        if (request.method == "HEAD") {
            // The length of the body a GET would get, without the body.
            if (headerOf(out.headers, "Content-Length").isEmpty())
                out.setHeader("Content-Length", QByteArray::number(out.body.size()));
            out.body.clear();
        }
        writeResponse(socket, out, close);
        break;
    }
    }
    // Comes after the response was handed to the socket, though its bytes may not have left yet.
    emit requestReceived(index);
    return more;
}

HttpResponse HttpServer::dispatch(const HttpRequest& request) const
{
    // Searches from the newest route back. "*" has no lower rank than an exact method, so a later
    // "*" route hides an earlier "GET" for the same path.
    auto find = [this, &request](const QByteArray& method) -> const Route* {
        for (int i = m_routes.size() - 1; i >= 0; --i) {
            const Route& r = m_routes.at(i);
            if ((r.method == "*" || r.method == method) && r.path == request.path)
                return &r;
        }
        return nullptr;
    };
    const Route* route = find(request.method);
    if (!route && request.method == "HEAD")
        route = find("GET");
    return route ? route->handler(request) : m_fallback(request);
}

void HttpServer::writeStream(QTcpSocket* socket, const HttpResponse& response)
{
    HttpResponse head = response;
    // The end of the connection marks the end of the body, so it cannot be kept alive, whatever
    // the response's own header says.
    head.setHeader("Connection", "close");
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(head.status) + ' ' + reasonPhrase(head.status) + "\r\n";
    for (const auto& h : head.headers)
        bytes += h.first + ": " + h.second + "\r\n";
    socket->write(bytes + "\r\n");
    // Created after the head is written, because its constructor already sends the first piece.
    // The socket owns it as its parent.
    new BodyStream(socket, response.nextPiece, response.pieceInterval);
}

void HttpServer::writeResponse(QTcpSocket* socket, const HttpResponse& response, bool close)
{
    HttpResponse out = response;
    // A Content-Length set by the handler is kept even if it differs from the body's size, so a
    // test can announce a length of its own.
    if (headerOf(out.headers, "Content-Length").isEmpty())
        out.setHeader("Content-Length", QByteArray::number(out.body.size()));
    if (close)
        out.setHeader("Connection", "close");

    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(out.status) + ' ' + reasonPhrase(out.status) + "\r\n";
    for (const auto& h : out.headers)
        bytes += h.first + ": " + h.second + "\r\n";
    bytes += "\r\n" + out.body;
    socket->write(bytes);
    if (close)
        socket->disconnectFromHost(); // sends what is buffered first
}

}
