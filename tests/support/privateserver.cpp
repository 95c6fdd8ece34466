/*
 * Runs a MariaDB server of its own in a temporary folder, reached as root through a Unix socket,
 * and can freeze a process for a while. start() makes the folder and fills its data part by copy
 * or install, then launch() starts the server and waits until it takes connections and its process
 * id is known. restart() uses launch() again on the same folder, so start() has to come first.
 * StoppedServer works on a process id alone, with a thread that continues the process after a set
 * time.
 */
#include "privateserver.h"
#include "hangbound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace SorvTest {

namespace {

// Earlier names win, each looked up in PATH and then in the fixed folders, as sbin is often not in
// a user's PATH. Empty when none is found.
QString findTool(const QStringList& names)
{
    const QStringList dirs = { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin") };
    for (const QString& name : names) {
        QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            path = QStandardPaths::findExecutable(name, dirs);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

QString userName()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
}

char stateIn(const QString& statFile)
{
    QFile stat(statFile);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold a parenthesis or a space, so the
    // last one counts: in "412 (my)d) S 1" it is at 9 and the state S at 11.
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : 0;
}


// Whether every thread of the process has stopped: a stop signal reaches
// the threads one by one, and a thread still running may serve a statement.
bool everyThreadStopped(qint64 pid)
{
    const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // No threads listed means the process is gone or unreadable; without this the loop would pass
    // it as stopped.
    if (threads.isEmpty())
        return false;
    for (const QString& thread : threads) {
        const char state = stateIn(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread));
        if (state != 'T' && state != 't')
            return false;
    }
    return true;
}

}

PrivateServer::PrivateServer() = default;

PrivateServer::~PrivateServer()
{
    // Done before the members go, as the folder with the server's data is removed along with
    // m_dir.
    stop();
}

QString PrivateServer::socket() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("mysqld.sock")) : QString();
}

QString PrivateServer::connectOptions() const
{
    return QStringLiteral("UNIX_SOCKET=") + socket();
}

QString PrivateServer::pidFile() const
{
    return m_dir->filePath(QStringLiteral("mysqld.pid"));
}

bool PrivateServer::start(QString* error)
{
    // Made here, not with the object: a test run ended early by a wrong
    // argument leaves no folder behind. In memory where there is some, as
    // the test command's shared server: on a disk every table made and
    // dropped waits for its files.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    m_dir.reset(new QTemporaryDir(base + QStringLiteral("/sorv-server-XXXXXX")));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // A server clears the temporary tables it finds in its tmpdir when it
    // starts: in a shared /tmp it would take those of the servers running.
    if (!QDir(m_dir->path()).mkpath(QStringLiteral("tmp"))) {
        *error = QStringLiteral("could not make the server's temporary folder");
        return false;
    }
    // The test command keeps a data folder as the installer left it, before
    // its shared server first started: a copy costs a twentieth of an
    // install. Sparse, as most of the redo log is still zeros.
    const QString pristine = qEnvironmentVariable("SORVANITE_TEST_PRISTINE_DATA");
    if (!pristine.isEmpty() && QFileInfo(pristine).isDir()) {
        QProcess copy;
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QStringLiteral("cp"), { QStringLiteral("-a"), QStringLiteral("--sparse=always"), pristine,
                                          m_dir->filePath(QStringLiteral("data")) });
        // Only a failed copy falls through to the install; a launch that fails on a good copy is
        // final.
        if (copy.waitForFinished(120000) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0)
            return launch(error);
        QDir(m_dir->filePath(QStringLiteral("data"))).removeRecursively();
    }
    const QString installDb = findTool({ QStringLiteral("mariadb-install-db"), QStringLiteral("mysql_install_db") });
    if (installDb.isEmpty()) {
        *error = QStringLiteral("the MariaDB server programs are not installed (scripts/deps.sh)");
        return false;
    }
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(installDb, { QStringLiteral("--no-defaults"),
                               QStringLiteral("--datadir=") + m_dir->filePath(QStringLiteral("data")),
                               QStringLiteral("--tmpdir=") + m_dir->filePath(QStringLiteral("tmp")),
                               QStringLiteral("--user=") + userName(),
                               QStringLiteral("--auth-root-authentication-method=normal"),
                               QStringLiteral("--skip-test-db") });
    if (!install.waitForFinished(120000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0) {
        *error = QStringLiteral("could not set up the data folder: ") + QString::fromLocal8Bit(install.readAll());
        return false;
    }
    return launch(error);
}

bool PrivateServer::launch(QString* error)
{
    const QString server = findTool({ QStringLiteral("mariadbd"), QStringLiteral("mysqld") });
    if (server.isEmpty()) {
        *error = QStringLiteral("the MariaDB server programs are not installed (scripts/deps.sh)");
        return false;
    }
    // A killed server leaves its file behind, and the wait below would take the old process id for
    // the new one.
    QFile::remove(pidFile());
    // The server takes --no-defaults only as the first option. With the log flushed about once a
    // second rather than at each commit, a kill() can lose the latest commits.
    QStringList args = { QStringLiteral("--no-defaults"), QStringLiteral("--user=") + userName(),
                         QStringLiteral("--datadir=") + m_dir->filePath(QStringLiteral("data")),
                         QStringLiteral("--tmpdir=") + m_dir->filePath(QStringLiteral("tmp")),
                         QStringLiteral("--socket=") + socket(), QStringLiteral("--skip-networking"),
                         QStringLiteral("--pid-file=") + pidFile(),
                         QStringLiteral("--log-error=") + m_dir->filePath(QStringLiteral("error.log")),
                         QStringLiteral("--sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"),
                         QStringLiteral("--character-set-server=utf8mb4"),
                         QStringLiteral("--collation-server=utf8mb4_general_ci"),
                         QStringLiteral("--innodb-buffer-pool-size=32M"),
                         QStringLiteral("--innodb-flush-log-at-trx-commit=0") };
    // Killed with the test even when the test itself is killed.
    const QString setpriv = findTool({ QStringLiteral("setpriv") });
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(QProcess::nullDevice());
    if (setpriv.isEmpty()) {
        m_server.start(server, args);
    } else {
        // Prepended in reverse, giving: setpriv --pdeathsig=KILL -- server --no-defaults and so
        // on. setpriv replaces itself with the server, so m_server stays the server's own process.
        // Linux sends this signal when the thread that started the child ends, so launch() belongs
        // on a thread that outlives the server.
        args.prepend(server);
        args.prepend(QStringLiteral("--"));
        args.prepend(QStringLiteral("--pdeathsig=KILL"));
        m_server.start(setpriv, args);
    }
    if (!m_server.waitForStarted(10000)) {
        *error = QStringLiteral("could not start ") + server;
        return false;
    }
    const bool up = QTest::qWaitFor([this] { return canConnect() || m_server.state() == QProcess::NotRunning; }, SorvTest::hangBound(60000));
    if (!up || m_server.state() == QProcess::NotRunning) {
        QFile log(m_dir->filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        *error = QStringLiteral("the server did not come up: ") + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    m_pid = 0;
    // The file may be missing or still empty; an empty one converts to 0 and is read again.
    QTest::qWaitFor([this] {
        QFile pid(pidFile());
        if (pid.open(QIODevice::ReadOnly))
            m_pid = QString::fromLatin1(pid.readAll()).trimmed().toLongLong();
        return m_pid > 0;
    }, 10000);
    if (m_pid <= 0) {
        *error = QStringLiteral("no process id in ") + pidFile();
        return false;
    }
    return true;
}

bool PrivateServer::restart(QString* error)
{
    stop();
    return launch(error);
}

void PrivateServer::stop()
{
    // A process halted by SIGSTOP would not act on the SIGTERM below until it is continued.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(30000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    m_pid = 0;
}

// Ends the server as a crash would, even while it is halted, since SIGKILL needs no SIGCONT. The
// data folder stays, so restart() can bring it up through recovery.
void PrivateServer::kill()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGKILL);
    m_server.waitForFinished(30000);
    m_pid = 0;
}

bool PrivateServer::canConnect() const
{
    const QString name = QStringLiteral("privateserver-probe");
    bool ok;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setUserName(QStringLiteral("root"));
        db.setConnectOptions(connectOptions());
        ok = db.open();
        db.close();
    }
    // The block above has destroyed the QSqlDatabase handle by now; Qt warns of a connection still
    // in use if one is left.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

StoppedServer::StoppedServer(qint64 pid, int releaseMs)
    : m_pid(pid)
{
    ::kill(pid_t(m_pid), SIGSTOP);
    // Halted when this returns, also where it is made on a thread without an
    // event loop (a proxy that stops the server as a statement passes).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The wait gives up after five seconds without telling; halted() says whether the process has
    // stopped.
    while (!everyThreadStopped(m_pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Continues the process after releaseMs even if the test is blocked on it. The test of m_done
    // also covers a release() that comes before the wait begins.
    m_release = std::thread([this, releaseMs] {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::milliseconds(releaseMs), [this] { return m_done; });
        ::kill(pid_t(m_pid), SIGCONT);
    });
}

StoppedServer::~StoppedServer()
{
    release();
}

void StoppedServer::release()
{
    {
        // Set under the lock so the thread cannot miss it between its test and its sleep, and
        // unlocked before the join, as the thread needs the mutex to wake.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    // Once joined, the SIGCONT has been sent; a second call finds nothing to join and returns.
    if (m_release.joinable())
        m_release.join();
}

bool StoppedServer::halted() const
{
    return QTest::qWaitFor([this] { return everyThreadStopped(m_pid); }, 5000);
}

}
