/*
 * Relays between clients and the server's Unix socket on a single thread, cutting the client's
 * bytes into protocol packets so that a chosen statement or COMMIT can be lost, held or stalled.
 * The server's bytes go back unparsed. A test sets a fault from its own thread under m_mutex; the
 * relay takes it when the COMMIT comes and resets it to Pass, so one setting spoils one COMMIT.
 * ProxiedDefaultConnection puts the default connection on that path, and addSpoiledCommitRows()
 * gives the data rows for tests of a spoiled store.
 */
#include "commitproxy.h"
#include "relaysocket.h"
#include "testdatabase.h"

#include <vsqldatabase.h>
#include <vstoreattempt.h>

#include <QtTest>

#include <chrono>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

namespace SorvTest {

namespace {

using Clock = std::chrono::steady_clock;

// A client's command packet: three bytes of length, sequence number 0,
// then COM_QUERY (3) and the statement: a plain COMMIT, or the commit of a
// transaction the server still holds open.
bool isCommit(const QByteArray& packet)
{
    // Four header bytes and the command make 5, so a packet of that size has no statement text. A
    // plain COMMIT is 7 bytes of payload and 11 in all. Sequence number 0 opens a command; the
    // client's login packets carry higher numbers.
    if (packet.size() <= 5 || packet.at(3) != 0 || packet.at(4) != 3)
        return false;
    const QByteArray statement = packet.mid(5).trimmed().toUpper();
    return statement == QByteArrayLiteral("COMMIT")
        || (statement.startsWith("IF @@IN_TRANSACTION") && statement.endsWith(" COMMIT; END IF"));
}

// A statement a client sends, plain (COM_QUERY, 3) or to be prepared
// (COM_STMT_PREPARE, 22); empty for any other packet.
QByteArray statementOf(const QByteArray& packet)
{
    // A prepared statement is seen once, when it is prepared. Its later executions are another
    // command and come out empty here, so they are neither counted nor matched.
    if (packet.size() <= 5 || packet.at(3) != 0 || (packet.at(4) != 3 && packet.at(4) != 22))
        return QByteArray();
    return packet.mid(5);
}

struct Link
{
    // A negative descriptor means that side is gone; relay() erases the link once both are
    // negative.
    int client = -1;
    int server = -1;
    // Bytes read from the client that do not yet make a complete packet.
    QByteArray fromClient;
    // The server's answer while it is held back, until release.
    bool holding = false;
    QByteArray held;
    Clock::time_point release;
    // After the COMMIT: the answer is dropped, and the server's side closed
    // once it has answered.
    bool dropAnswer = false;
    // The client's COMMIT, and whatever follows it, until forward.
    bool delaying = false;
    QByteArray delayed;
    Clock::time_point forward;
    // Nothing goes either way; both sockets stay open until the relay ends.
    bool stalled = false;
    // Runs once the dropped answer came.
    std::function<void()> answered;
};

}

CommitProxy::CommitProxy(const QString& serverSocket)
    : m_server(serverSocket)
{
}

CommitProxy::~CommitProxy()
{
    // The flag goes first: the relay may sit in poll() without a timeout, and once woken it must
    // find m_stop set to leave its loop. The thread is not joinable when start() was not called or
    // failed.
    m_stop = true;
    m_socket.wake();
    if (m_thread.joinable())
        m_thread.join();
}

QString CommitProxy::socket() const
{
    return m_socket.path();
}

QString CommitProxy::connectOptions() const
{
    return QStringLiteral("UNIX_SOCKET=") + socket();
}

bool CommitProxy::start(QString* error)
{
    if (!m_socket.listen(QStringLiteral("proxy"), 16, error))
        return false;
    // The socket already listens here, so a client may connect as soon as start() returns, even
    // before the thread runs.
    m_thread = std::thread([this] { relay(); });
    return true;
}

// Replaces a fault that no COMMIT has used up yet.
void CommitProxy::spoilNextCommit(Fault fault, int holdMs, std::function<void()> seen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
    m_holdMs = holdMs;
    m_seen = std::move(seen);
}

// The match is on the bytes as sent, case included. An empty fragment turns the cut off.
void CommitProxy::cutAtStatement(const QByteArray& fragment)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cutAt = fragment;
}

// Compared for equality with the running count, so a number already passed cuts nothing, and 0
// turns the cut off.
void CommitProxy::cutAtStatementNumber(int number)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cutAtNumber = number;
}

void CommitProxy::dropNextAnswer(std::function<void()> answered)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = DropAnswer;
    m_holdMs = 0;
    m_seen = nullptr;
    m_answered = std::move(answered);
}

// A pass waits in poll(), sends what has come due, moves server bytes, then client packets, and
// last accepts and erases links. Callbacks run on this thread, so while one runs the other links
// stand still too.
void CommitProxy::relay()
{
    std::vector<Link> links;
    char buffer[65536];
    while (!m_stop) {
        // A client's next connection waits for what runs at a dropped answer.
        bool awaitingAnswer = false;
        for (const Link& link : links)
            awaitingAnswer = awaitingAnswer || (link.server >= 0 && link.answered);
        // With -1 in place of the listening socket, a new client waits in the backlog until the
        // callback has run.
        std::vector<pollfd> watched{ { awaitingAnswer ? -1 : m_socket.listening(), POLLIN, 0 },
                                      { m_socket.wakeToRead(), POLLIN, 0 } };
        int timeout = -1;
        for (const Link& link : links) {
            // poll() passes over a negative descriptor.
            watched.push_back({ link.stalled ? -1 : link.client, POLLIN, 0 });
            watched.push_back({ link.stalled ? -1 : link.server, POLLIN, 0 });
            if (link.holding || link.delaying) {
                const Clock::time_point due = link.holding ? link.release : link.forward;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
                // An overdue link must give 0, since a negative timeout would make poll() wait
                // without end. With links due in 120 and 40 ms the timeout becomes 40.
                const int ms = int(qMax<qint64>(0, left.count()));
                timeout = timeout < 0 ? ms : qMin(timeout, ms);
            }
        }
        // After an interrupted call the revents are still the 0 set above, so the pass merely
        // sends what is due.
        if (::poll(watched.data(), nfds_t(watched.size()), timeout) < 0 && errno != EINTR)
            break;
        for (size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            // Two entries stand before the links, then two per link: link 1 has its client at 4
            // and its server at 5. Links are added and erased after this loop, so the positions
            // match.
            const short fromClient = link.client >= 0 ? watched[2 + 2 * i].revents : 0;
            const short fromServer = link.server >= 0 ? watched[3 + 2 * i].revents : 0;
            if (link.delaying && Clock::now() >= link.forward) {
                // The COMMIT goes out together with the packets queued behind it, in the order the
                // client sent them.
                writeAll(link.server, link.delayed);
                link.delayed.clear();
                link.delaying = false;
            }
            if (link.holding && Clock::now() >= link.release) {
                writeAll(link.client, link.held);
                link.held.clear();
                link.holding = false;
            }
            if (fromServer & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(link.server, buffer, sizeof buffer, 0);
                // Runs before the client is closed, so that the client learns of the loss only
                // when the callback's work is done. Moving it out of the link first lets new
                // connections in again from the next pass.
                if (link.dropAnswer && link.answered) {
                    const std::function<void()> answered = std::move(link.answered);
                    link.answered = nullptr;
                    answered();
                }
                if (got <= 0 || link.dropAnswer) {
                    closeFd(link.server);
                    closeFd(link.client);
                } else if (link.holding) {
                    link.held.append(buffer, int(got));
                } else {
                    writeAll(link.client, QByteArray::fromRawData(buffer, int(got)));
                }
            }
            if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = ::recv(link.client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    closeFd(link.client);
                    closeFd(link.server);
                    continue;
                }
                link.fromClient.append(buffer, int(got));
                // One read may bring part of a packet or several at once; complete ones are taken
                // off the front and the rest waits for more bytes.
                while (link.fromClient.size() >= 4) {
                    const auto* head = reinterpret_cast<const unsigned char*>(link.fromClient.constData());
                    // The length is little-endian and leaves out the 4 header bytes: 0x10 0x27
                    // 0x00 is 16 + 39 * 256 = 10000, a packet of 10004 bytes.
                    const int length = head[0] | head[1] << 8 | head[2] << 16;
                    if (link.fromClient.size() < 4 + length)
                        break;
                    const QByteArray packet = link.fromClient.left(4 + length);
                    link.fromClient.remove(0, 4 + length);
                    {
                        // The lock ends with this block and is taken again for the COMMIT, so the
                        // callbacks run without it and may set the next fault without a deadlock.
                        std::lock_guard<std::mutex> lock(m_mutex);
                        const QByteArray statement = statementOf(packet);
                        const int number = statement.isEmpty() ? 0 : ++m_statements;
                        if ((!m_cutAt.isEmpty() && statement.contains(m_cutAt))
                            || (number > 0 && number == m_cutAtNumber)) {
                            // Either trigger clears both, so the client's retry is not cut again.
                            // A COMMIT cut here counts as a statement but not in m_commits.
                            m_cutAt.clear();
                            m_cutAtNumber = 0;
                            ++m_cuts;
                            closeFd(link.client);
                            closeFd(link.server);
                            break;
                        }
                    }
                    // What follows a delayed COMMIT must not overtake it. These packets skip the
                    // COMMIT check below, so they use up no fault.
                    if (link.delaying) {
                        link.delayed.append(packet);
                        continue;
                    }
                    Fault fault = Pass;
                    int holdMs = 0;
                    std::function<void()> seen;
                    std::function<void()> answered;
                    if (isCommit(packet)) {
                        ++m_commits;
                        std::lock_guard<std::mutex> lock(m_mutex);
                        fault = m_fault;
                        holdMs = m_holdMs;
                        seen = std::move(m_seen);
                        answered = std::move(m_answered);
                        // A moved-from std::function is in an unspecified state, so both are
                        // cleared explicitly; otherwise the next COMMIT might run them again.
                        m_fault = Pass;
                        m_seen = nullptr;
                        m_answered = nullptr;
                    }
                    if (seen)
                        seen();
                    // The server sees its client leave with the transaction open and rolls it
                    // back.
                    if (fault == DropCommit) {
                        closeFd(link.client);
                        closeFd(link.server);
                        break;
                    }
                    if (fault == StallCommit) {
                        link.stalled = true;
                        break;
                    }
                    // Going on with the loop sends packets already buffered behind the COMMIT into
                    // the delayed queue as well.
                    if (fault == DelayCommit) {
                        link.delaying = true;
                        link.delayed = packet;
                        link.forward = Clock::now() + std::chrono::milliseconds(holdMs);
                        continue;
                    }
                    writeAll(link.server, packet);
                    // The hold is counted from when the COMMIT was passed on, not from the
                    // server's answer.
                    if (fault == HoldCommit) {
                        link.holding = true;
                        link.release = Clock::now() + std::chrono::milliseconds(holdMs);
                    }
                    if (fault == StallAnswer) {
                        link.stalled = true;
                        break;
                    }
                    // The client is cut once the server has answered: cut
                    // at once, a server slow to read the COMMIT may find its
                    // client gone first and roll back.
                    if (fault == DropAnswer) {
                        link.dropAnswer = true;
                        link.answered = std::move(answered);
                        break;
                    }
                }
            }
        }
        if (watched[0].revents & POLLIN) {
            Link link;
            link.client = ::accept4(m_socket.listening(), nullptr, nullptr, SOCK_CLOEXEC);
            // When the server cannot be reached, the client accepted above is closed again and
            // sees its connection drop.
            link.server = connectUnix(m_server);
            if (link.client >= 0 && link.server >= 0) {
                links.push_back(link);
            } else {
                closeFd(link.client);
                closeFd(link.server);
            }
        }
        // Backwards, so that erasing a link does not shift those still to be checked.
        for (size_t i = links.size(); i-- > 0;) {
            if (links[i].client < 0 && links[i].server < 0)
                links.erase(links.begin() + qsizetype(i));
        }
    }
    // Stalled links are closed here at the latest, which frees a server session still holding its
    // rows.
    for (Link& link : links) {
        closeFd(link.client);
        closeFd(link.server);
    }
}

ProxiedDefaultConnection::ProxiedDefaultConnection(const TestDatabase& db)
    : m_proxy(socketPath())
    , m_route(db)
{
}

// The default connection is rerouted only once the proxy listens; on failure it is left alone.
// m_route is declared after m_proxy and so is destroyed first, before the relay stops.
bool ProxiedDefaultConnection::start(QString* error)
{
    if (!m_proxy.start(error))
        return false;
    m_route.route(m_proxy.socket());
    return true;
}

void addSpoiledCommitRows(const char* edited)
{
    QTest::addColumn<bool>("edit");
    // Stored as int, to be cast back to CommitProxy::Fault. The hold time is no column: a test
    // must choose a holdMs longer than its read timeout for the HoldCommit row.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("information");

    const QStringList none;
    // The texts come from VStoreAttempt itself, so a change of wording there does not break the
    // rows.
    const QStringList storedAfterAll { VStoreAttempt::storedAfterAllText() };
    const QStringList lost { VStoreAttempt::connectionLostText() };
    QTest::newRow("new, answer cut off") << false << int(CommitProxy::DropAnswer) << true << none << storedAfterAll;
    QTest::newRow("new, server slower than the read timeout")
        << false << int(CommitProxy::HoldCommit) << true << none << storedAfterAll;
    QTest::newRow("new, commit cut off") << false << int(CommitProxy::DropCommit) << false << lost << none;
    QTest::addRow("%s, answer cut off", edited) << true << int(CommitProxy::DropAnswer) << true << none << storedAfterAll;
    QTest::addRow("%s, commit cut off", edited) << true << int(CommitProxy::DropCommit) << false << lost << none;
}

}
