#ifndef SORVTEST_COMMITPROXY_H
#define SORVTEST_COMMITPROXY_H

// A relay on a Unix socket of its own between the program and a MariaDB
// server's Unix socket, which passes every byte but can cut the link at a
// statement or spoil the next COMMIT a client sends: its answer lost, the
// COMMIT itself lost, its answer held back as a server busy within the
// commit holds its client waiting, the COMMIT itself held back on its way,
// or the link hanging from the COMMIT on without being closed.

#include "relaysocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace SorvTest {

class CommitProxy
{
public:
    enum Fault {
        Pass,
        // The COMMIT reaches the server; the client's connection is cut
        // when its answer comes, which the client never gets.
        DropAnswer,
        // Both connections are cut before the COMMIT reaches the server.
        DropCommit,
        // The COMMIT reaches the server; its answer goes back only after
        // holdMs, when the client still waits for it.
        HoldCommit,
        // The link hangs without closing, as a network that breaks between
        // two hosts leaves it: from the COMMIT on nothing goes either way,
        // and the relay keeps both sockets open. The client meets its read
        // timeout; the server keeps the session, and the transaction the
        // COMMIT never reached holds its rows.
        StallCommit,
        // The same once the COMMIT has reached the server: it is stored, and
        // its answer never comes.
        StallAnswer,
        // The COMMIT reaches the server only after holdMs, as a slow link
        // carries it: until then the transaction holds its rows uncommitted,
        // where another session's reads cannot see them and its writes of
        // the same key wait. Then it is stored and answered as usual.
        DelayCommit
    };

    explicit CommitProxy(const QString& serverSocket);
    ~CommitProxy();
    CommitProxy(const CommitProxy&) = delete;
    CommitProxy& operator=(const CommitProxy&) = delete;

    bool start(QString* error);
    QString socket() const;
    // "UNIX_SOCKET=<socket>", for connect options.
    QString connectOptions() const;

    // Spoils the next COMMIT; `seen` runs on the relay's thread when it
    // comes, before anything of it reaches the server.
    void spoilNextCommit(Fault fault, int holdMs = 0, std::function<void()> seen = {});
    // Cuts both connections of a client before its next statement that
    // holds `fragment` (sent plain or prepared) reaches the server, as a
    // network that breaks in the middle of a transaction does: the server
    // drops the session and rolls its transaction back.
    void cutAtStatement(const QByteArray& fragment);
    // Cuts both connections of the client that sends the relay's
    // `number`th statement (counted from 1 since the start, plain or
    // prepared, over all its clients) before it reaches the server.
    void cutAtStatementNumber(int number);
    // How many statements came through since the start, a cut one included.
    int statements() const { return m_statements; }
    // How many connections were cut that way.
    int cuts() const { return m_cuts; }
    // DropAnswer, and `answered` runs on the relay's thread once the server
    // has answered the COMMIT (or closed); until it returns no new
    // connection is taken, so that the client's next one finds what
    // `answered` left, a server gone for instance.
    void dropNextAnswer(std::function<void()> answered);
    // How many COMMITs came through since the start.
    int commits() const { return m_commits; }

private:
    void relay();

    QString m_server;
    RelaySocket m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_commits { 0 };
    std::atomic<int> m_cuts { 0 };
    std::atomic<int> m_statements { 0 };
    QByteArray m_cutAt;
    int m_cutAtNumber = 0;
    std::mutex m_mutex;
    Fault m_fault = Pass;
    int m_holdMs = 0;
    std::function<void()> m_seen;
    std::function<void()> m_answered;
};

class TestDatabase;

// A CommitProxy on the private server's socket, and the default connection
// (closed) to a test database as root through it while this lives; after,
// the default connection goes to the server directly again.
class ProxiedDefaultConnection
{
public:
    explicit ProxiedDefaultConnection(const TestDatabase& db);
    ProxiedDefaultConnection(const ProxiedDefaultConnection&) = delete;
    ProxiedDefaultConnection& operator=(const ProxiedDefaultConnection&) = delete;

    bool start(QString* error);
    CommitProxy& proxy() { return m_proxy; }

private:
    CommitProxy m_proxy;
    DefaultConnectionRoute m_route;
};

// The rows of a store whose COMMIT is spoiled, of a new row and of one
// stored before and `edited` since (the word the rows are named with), with
// the columns edit, fault, stored, errors and information: whether the
// store says it was stored and what it tells the user. A lost answer and a
// COMMIT slower than the read timeout are stored after all; a lost COMMIT is
// not.
void addSpoiledCommitRows(const char* edited);

}

#endif
