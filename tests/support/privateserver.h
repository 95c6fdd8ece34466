#ifndef SORVTEST_PRIVATESERVER_H
#define SORVTEST_PRIVATESERVER_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace SorvTest {

// A MariaDB server of one test's own, on a Unix socket in a folder of its
// own and a child of the test that dies with it, for what must never happen
// to the shared test server: a server that stops answering or is killed.
class PrivateServer
{
public:
    ~PrivateServer() { stop(); }

    // Sets up a fresh data folder and starts the server on it.
    bool start(QString* error);
    // Starts the server again on the same data folder, after kill() or stop().
    bool restart(QString* error);
    // Ends the server as it ends itself, continuing it first when stopped.
    void stop();
    // Ends the server at once (SIGKILL), with nothing written or rolled back
    // on the way: the server recovers when it is started again.
    void kill();

    QString socket() const { return m_dir->filePath(QStringLiteral("mysqld.sock")); }
    qint64 pid() const { return m_pid; }

private:
    QString pidFile() const { return m_dir->filePath(QStringLiteral("mysqld.pid")); }
    bool launch(QString* error);
    bool canConnect() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_server;
    qint64 m_pid = 0;
};

}

#endif
