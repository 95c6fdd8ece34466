#ifndef SORVTEST_PRIVATESERVER_H
#define SORVTEST_PRIVATESERVER_H

// A MariaDB server of the test's own, for tests that stop, restart or freeze
// their server: the shared server of the test command is never touched.

#include <QProcess>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QTemporaryDir;

namespace SorvTest {

// A server on a Unix socket in a folder of its own, started with the test
// command's settings (zero dates allowed, utf8mb4), root without a password.
// A child of the test that dies with it.
class PrivateServer
{
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool start(QString* error);
    // Shuts the server down and starts it again on the same socket and data,
    // as an administrator's restart does.
    bool restart(QString* error);
    void stop();

    QString socket() const;
    qint64 pid() const { return m_pid; }
    // "UNIX_SOCKET=<socket>", for connect options.
    QString connectOptions() const;

private:
    bool launch(QString* error);
    bool canConnect() const;
    QString pidFile() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_server;
    qint64 m_pid = 0;
};

// Stops a server process (SIGSTOP) until destroyed, as a lost network or a
// stalled machine leaves a client waiting, and lets it go on at the latest
// after releaseMs, so that a client waiting for good ends as a failed
// comparison instead of a hung test.
class StoppedServer
{
public:
    explicit StoppedServer(qint64 pid, int releaseMs = 60000);
    ~StoppedServer();
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

    // True once the process has come to a halt.
    bool halted() const;
    // Lets it go on now.
    void release();

private:
    const qint64 m_pid;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_release;
};

}

#endif
