/*
 * Stands between a database client and the server's Unix socket and holds back each chunk for half
 * a round trip, so a local server can be measured as if it were across a network. A single thread
 * polls all sockets; bytes are read into a direction's delayed queue, move to its due buffer when
 * their time comes, and are sent from there as fast as the receiver takes them. The same thread
 * counts the commands in the client's stream. The relay has to be listening before the default
 * connection is routed to it, and the connection is opened after that, the order routeOverLink()
 * keeps.
 */
#include "linkrelay.h"

#include <testdatabase.h>


#include <QByteArray>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BenchSupport {

namespace {

using Clock = std::chrono::steady_clock;

// Non-blocking: the relay sends only what the receiver takes.
int connectTo(const QString& path)
{
    const int fd = SorvTest::connectUnix(path);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// One direction of a link: what came in, each chunk with the time it may
// go on, and what is due but did not fit into the receiver yet.
struct Direction
{
    // In ascending order of time, since every chunk gets the same delay on a steady clock; so
    // looking at the front is enough, both for sending and for the poll timeout.
    std::deque<std::pair<Clock::time_point, QByteArray>> delayed;
    QByteArray due;
    // The sender closed: the receiver is closed once everything went.
    bool ended = false;

    bool idle() const { return delayed.empty() && due.isEmpty(); }
};

// Both descriptors belong to the link and are closed together. A negative client marks a link that
// relay() can erase.
struct Link
{
    int client = -1;
    int server = -1;
    Direction up;
    Direction down;
    // Where the client's stream stands: the bytes of a packet header read so
    // far, and the bytes of the packet's body still to come.
    QByteArray header;
    // While this is 0, the next byte belongs to a header.
    int body = 0;
};

// The packets that begin a command (sequence number 0) in what a client sent.
int countCommands(Link& link, const char* data, int size)
{
    int commands = 0;
    // A chunk can end anywhere, even inside a header, so the position is kept in the link between
    // calls.
    for (int at = 0; at < size;) {
        if (link.body > 0) {
            const int skip = qMin(link.body, size - at);
            link.body -= skip;
            at += skip;
            continue;
        }
        link.header.append(data[at++]);
        if (link.header.size() < 4)
            continue;
        const auto* head = reinterpret_cast<const unsigned char*>(link.header.constData());
        // The length is three bytes, lowest first: 0x10 0x27 0x00 is 16 + 39 * 256 = 10000 bytes
        // of body. The fourth byte is the sequence number; a client's handshake reply carries 1
        // and so isn't counted.
        link.body = head[0] | head[1] << 8 | head[2] << 16;
        if (head[3] == 0)
            ++commands;
        link.header.clear();
    }
    return commands;
}

// Moves what is due from `from` to the socket `to`; false when `to` is gone.
bool deliver(Direction& direction, int to, Clock::time_point now)
{
    while (!direction.delayed.empty() && direction.delayed.front().first <= now) {
        direction.due.append(direction.delayed.front().second);
        direction.delayed.pop_front();
    }
    while (!direction.due.isEmpty()) {
        const ssize_t written = ::send(to, direction.due.constData(), size_t(direction.due.size()), MSG_NOSIGNAL);
        // A full receiver is no failure: the rest stays in due, and relay() then polls for
        // POLLOUT. MSG_NOSIGNAL turns a closed receiver into an error here instead of a SIGPIPE
        // that would end the process.
        if (written < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // send() may take only part of the bytes.
        direction.due.remove(0, int(written));
    }
    return true;
}

}

LinkRelay::LinkRelay(const QString& serverSocket, int roundTripMicroseconds)
    : m_server(serverSocket)
    , m_roundTripUs(roundTripMicroseconds)
{
}

LinkRelay::~LinkRelay()
{
    // The flag is set before the wake, so the thread finds it when its poll returns. The thread
    // isn't joinable if start() failed or was never called.
    m_stop = true;
    m_socket.wake();
    if (m_thread.joinable())
        m_thread.join();
}

QString LinkRelay::socket() const
{
    return m_socket.path();
}

bool LinkRelay::start(QString* error)
{
    if (!m_socket.listen(QStringLiteral("link"), 64, error))
        return false;
    // Started only once the socket listens, as relay() polls it from its first turn.
    m_thread = std::thread([this] { relay(); });
    return true;
}

void LinkRelay::relay()
{
    // The kernel may let a sleep run over by its slack, 50 µs by default:
    // a fifth of the round trip this relay stands for.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // Half the round trip each way: 200 µs becomes 100,000 ns. The widening to qint64 keeps the
    // product from overflowing an int.
    const auto oneWay = std::chrono::nanoseconds(qint64(m_roundTripUs) * 1000 / 2);
    std::vector<Link> links;
    std::vector<char> buffer(1 << 18);
    while (!m_stop) {
        // Rebuilt on every turn: entries 0 and 1 are the listener and the wake, and link i has its
        // client at 2 + 2 * i and its server at 3 + 2 * i.
        std::vector<pollfd> watched{ { m_socket.listening(), POLLIN, 0 }, { m_socket.wakeToRead(), POLLIN, 0 } };
        Clock::time_point next = Clock::time_point::max();
        for (const Link& link : links) {
            // A direction still holding bytes waits for them to go out
            // before it reads more: a slow receiver slows the sender.
            const short upEvents = short((link.up.ended || !link.up.due.isEmpty() ? 0 : POLLIN));
            const short downEvents = short((link.down.ended || !link.down.due.isEmpty() ? 0 : POLLIN));
            // Each socket is the source of one direction and the target of the other, so it is
            // watched for writing only while the opposite direction has bytes due.
            watched.push_back({ link.client, short(upEvents | (link.down.due.isEmpty() ? 0 : POLLOUT)), 0 });
            watched.push_back({ link.server, short(downEvents | (link.up.due.isEmpty() ? 0 : POLLOUT)), 0 });
            if (!link.up.delayed.empty())
                next = std::min(next, link.up.delayed.front().first);
            if (!link.down.delayed.empty())
                next = std::min(next, link.down.delayed.front().first);
        }
        timespec wait {};
        timespec* timeout = nullptr;
        if (next != Clock::time_point::max()) {
            // A chunk already overdue gives 0, so the poll returns at once. With no chunk delayed
            // the timeout stays null and the poll waits for a socket.
            const qint64 ns = qMax<qint64>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count());
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
            timeout = &wait;
        }
        // ppoll() takes nanoseconds; the whole milliseconds of poll() would be too coarse for a
        // delay of 100 µs.
        if (::ppoll(watched.data(), nfds_t(watched.size()), timeout, nullptr) < 0 && errno != EINTR)
            break;
        for (size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            const pollfd& fromClient = watched[2 + 2 * i];
            const pollfd& fromServer = watched[3 + 2 * i];
            auto take = [&](int fd, short revents, Direction& direction) {
                // Hangups and errors are read too, because recv() is what reports the end of the
                // stream.
                if (direction.ended || !(revents & (POLLIN | POLLHUP | POLLERR)))
                    return;
                const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got > 0) {
                    direction.delayed.emplace_back(Clock::now() + oneWay, QByteArray(buffer.data(), int(got)));
                    if (&direction == &link.up)
                        m_commands += countCommands(link, buffer.data(), int(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    // Only reading stops; chunks still delayed or due go out before the link is
                    // closed.
                    direction.ended = true;
                }
            };
            take(link.client, fromClient.revents, link.up);
            take(link.server, fromServer.revents, link.down);
        }
        const Clock::time_point now = Clock::now();
        for (Link& link : links) {
            const bool upOk = deliver(link.up, link.server, now);
            const bool downOk = deliver(link.down, link.client, now);
            // A side that closed closes the other once its last bytes went.
            if (!upOk || !downOk || (link.up.ended && link.up.idle()) || (link.down.ended && link.down.idle())) {
                SorvTest::closeFd(link.client);
                SorvTest::closeFd(link.server);
            }
        }
        // Erased after both loops, as the first one matches links to poll entries by index.
        links.erase(std::remove_if(links.begin(), links.end(), [](const Link& link) { return link.client < 0; }),
                    links.end());
        // Accepted last, since a new link has no entry in this turn's poll. One is taken per turn;
        // others still waiting make the next poll return at once.
        if (watched[0].revents & POLLIN) {
            Link link;
            link.client = ::accept4(m_socket.listening(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            link.server = connectTo(m_server);
            if (link.client >= 0 && link.server >= 0) {
                links.push_back(std::move(link));
            } else {
                SorvTest::closeFd(link.client);
                SorvTest::closeFd(link.server);
            }
        }
    }
    // On stopping, bytes still held back are dropped with their links.
    for (Link& link : links) {
        SorvTest::closeFd(link.client);
        SorvTest::closeFd(link.server);
    }
}

int linkRoundTripMicroseconds()
{
    bool ok = false;
    const int us = qEnvironmentVariableIntValue("SORVANITE_BENCH_LINK_US", &ok);
    // Unset, unreadable, zero and negative values all fall back to 200 µs.
    return ok && us > 0 ? us : 200;
}

LinkedDefaultConnection::LinkedDefaultConnection(const SorvTest::TestDatabase& db, int roundTripMicroseconds)
    : m_relay(SorvTest::socketPath(), roundTripMicroseconds)
    , m_route(db)
{
}

bool LinkedDefaultConnection::start(QString* error)
{
    if (!m_relay.start(error))
        return false;
    // Routed only after the relay listens; if it fails to start, the route is left unset.
    m_route.route(m_relay.socket());
    return true;
}

QString linkTag()
{
    return QStringLiteral("link %1 ms").arg(linkRoundTripMicroseconds() / 1000.0, 0, 'f', 1);
}

void addLinkRows()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("socket") << false;
    QTest::newRow(qPrintable(linkTag())) << true;
}

bool routeOverLink(const SorvTest::TestDatabase& db, bool linked, std::unique_ptr<LinkedDefaultConnection>& link)
{
    // The plain socket row neither creates a link nor opens the connection. For the linked row the
    // caller owns the link and must keep it as long as the connection is used, since its
    // destruction stops the relay.
    if (!linked)
        return true;
    link = std::make_unique<LinkedDefaultConnection>(db, linkRoundTripMicroseconds());
    QString error;
    if (!link->start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    if (!QSqlDatabase::database().open())
        return false;
    qInfo("an empty exchange with the server over the link: %.0f µs", medianExchangeMicroseconds());
    return true;
}

double medianExchangeMicroseconds(int exchanges)
{
    QSqlQuery query(QSqlDatabase::database());
    std::vector<qint64> times;
    QElapsedTimer clock;
    for (int i = 0; i < exchanges; ++i) {
        clock.start();
        // DO returns no rows, so the time is close to that of one bare exchange. A failure gives
        // -1.
        if (!query.exec(QStringLiteral("DO 0")))
            return -1;
        times.push_back(clock.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    // With an even number of exchanges this is the upper of the two middle values; at least one
    // exchange is required. Nanoseconds become microseconds.
    return double(times.at(times.size() / 2)) / 1000.0;
}

}
