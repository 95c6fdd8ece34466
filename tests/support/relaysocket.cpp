/*
 * Gives a relay its Unix-socket plumbing. A RelaySocket binds a socket inside a temporary folder
 * and opens a wake pipe beside it, while connectUnix() and writeAll() serve the other connections.
 * A descriptor of -1 means not open throughout, and closeFd() puts that value back, so closing
 * twice does nothing. DefaultConnectionRoute points the default connection at a given socket and
 * configures it anew when destroyed, if route() has run.
 */
#include "relaysocket.h"
#include "testdatabase.h"

#include <vsqldatabase.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SorvTest {

namespace {

// The path must be shorter than sun_path, so that one zero byte from the memset ends it: with
// Linux's 108 bytes, 107 fit and 108 are refused.
bool fillAddress(sockaddr_un& address, const QByteArray& path)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

}

RelaySocket::RelaySocket() = default;

RelaySocket::~RelaySocket()
{
    closeFd(m_listen);
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
}

bool RelaySocket::listen(const QString& name, int backlog, QString* error)
{
    m_name = name;
    // A short folder: a socket's path has room for about a hundred bytes.
    m_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/sorv%1-XXXXXX").arg(name));
    sockaddr_un address;
    if (!m_dir->isValid() || !fillAddress(address, path().toLocal8Bit())) {
        *error = QStringLiteral("no folder for the %1's socket").arg(name);
        return false;
    }
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The first call to fail stops the chain, so errno still belongs to it; descriptors opened
    // before it are closed by the destructor.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listen, backlog) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        *error = QStringLiteral("the %1 cannot listen: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

QString RelaySocket::path() const
{
    return m_dir ? m_dir->filePath(m_name + QLatin1String(".sock")) : QString();
}

void RelaySocket::wake()
{
    // The pipe is opened last in listen(), so this does nothing until listening has succeeded. The
    // "!" is there because GCC warns of an unused result even behind a plain cast to void.
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
}

int connectUnix(const QString& path)
{
    sockaddr_un address;
    if (!fillAddress(address, path.toLocal8Bit()))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // closeFd() takes fd by reference and sets it to -1, which is then the value returned.
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        closeFd(fd);
    return fd;
}

void writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (fd >= 0 && done < bytes.size()) {
        // send() may take only part: if 4 of 10 bytes go, the next round starts at offset 4 with 6
        // left. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t written = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (written <= 0)
            return;
        done += written;
    }
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

DefaultConnectionRoute::DefaultConnectionRoute(const TestDatabase& db)
    : m_db(db)
{
}

DefaultConnectionRoute::~DefaultConnectionRoute()
{
    if (m_routed)
        m_db.configureDefault();
}

void DefaultConnectionRoute::route(const QString& socket)
{
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QString(), -1, m_db.name(),
                                             QStringLiteral("root"), QString(),
                                             QStringLiteral("UNIX_SOCKET=") + socket);
    m_routed = true;
}

}
