#ifndef RELAYSOCKET_H
#define RELAYSOCKET_H

// What a relay between the program and the private server needs of Unix
// sockets: its own listening socket, the server's socket, and the default
// connection routed through it.

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace SorvTest {

class TestDatabase;

// A relay's listening socket, in a new folder of its own under /tmp, and a
// pipe that wakes the relay's thread to stop.
class RelaySocket
{
public:
    RelaySocket();
    ~RelaySocket();
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;

    // `name` ("proxy", "link") names the socket and its folder, and the
    // relay in the error.
    bool listen(const QString& name, int backlog, QString* error);
    QString path() const;
    int listening() const { return m_listen; }
    int wakeToRead() const { return m_wake[0]; }
    void wake();

private:
    QString m_name;
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_listen = -1;
    int m_wake[2] = { -1, -1 };
};

// A connection to the Unix socket at `path`, blocking; -1 where none.
int connectUnix(const QString& path);
void writeAll(int fd, const QByteArray& bytes);
void closeFd(int& fd);

// Once route() has run and while this lives, the default connection
// (closed then) goes to the test database through a relay's socket; after,
// to the server's socket again.
class DefaultConnectionRoute
{
public:
    explicit DefaultConnectionRoute(const TestDatabase& db);
    ~DefaultConnectionRoute();
    DefaultConnectionRoute(const DefaultConnectionRoute&) = delete;
    DefaultConnectionRoute& operator=(const DefaultConnectionRoute&) = delete;

    void route(const QString& socket);

private:
    const TestDatabase& m_db;
    bool m_routed = false;
};

}

#endif
