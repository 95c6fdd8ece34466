#ifndef LINKRELAY_H
#define LINKRELAY_H

// A link with a network's latency between the benchmark and the private
// server: a relay on a Unix socket of its own that passes every byte to the
// server's socket, each chunk after half the round trip in its direction. A
// shared catalogue is reached over a network, where every exchange with the
// server costs a round trip; on the server's own socket it costs almost
// nothing, which hides what an extra exchange costs a user.

#include <relaysocket.h>

#include <QString>

#include <atomic>
#include <thread>

namespace BenchSupport {

class LinkRelay
{
public:
    LinkRelay(const QString& serverSocket, int roundTripMicroseconds);
    ~LinkRelay();
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    bool start(QString* error);
    QString socket() const;
    int roundTripMicroseconds() const { return m_roundTripUs; }
    // The commands clients sent since the start: each begins an exchange.
    int commands() const { return m_commands; }

private:
    void relay();

    QString m_server;
    int m_roundTripUs;
    SorvTest::RelaySocket m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_commands { 0 };
};

// The round trip of the link the benchmarks measure over besides the
// server's socket: SORVANITE_BENCH_LINK_US, or 0.2 ms, the near end of a
// LAN's, where the server's own time weighs the most against the exchanges.
int linkRoundTripMicroseconds();

// While this lives, the default connection (closed now) goes to db through
// a LinkRelay; after, to the server's socket again. Worker threads take
// the default connection's options, so their connections go through it too.
class LinkedDefaultConnection
{
public:
    LinkedDefaultConnection(const SorvTest::TestDatabase& db, int roundTripMicroseconds);
    LinkedDefaultConnection(const LinkedDefaultConnection&) = delete;
    LinkedDefaultConnection& operator=(const LinkedDefaultConnection&) = delete;

    bool start(QString* error);
    const LinkRelay& relay() const { return m_relay; }

private:
    LinkRelay m_relay;
    SorvTest::DefaultConnectionRoute m_route;
};

// The rows of a benchmark function: a column "linked", and a row on the
// server's socket and one over the link.
QString linkTag();
void addLinkRows();

// Over a link when `linked`, held by `link`: the default connection open
// through it, and the time of an exchange told.
bool routeOverLink(const SorvTest::TestDatabase& db, bool linked, std::unique_ptr<LinkedDefaultConnection>& link);

// The median time of an empty exchange with the server on the default
// connection (open), in microseconds: what the link adds shows here.
double medianExchangeMicroseconds(int exchanges = 201);

}

#endif
