/*
 * Builds a small certificate chain by running the openssl tool three times in a temporary folder:
 * a self-signed CA, a request for the server, and the CA's signature on that request. The PEM
 * files are then read back into Qt objects, and generate() succeeds once all four of them parse.
 * trustInDefaultConfiguration() needs the CA from generate() and does nothing without it. The
 * saved default TLS configuration belongs to the process, not to one object, so trusting and
 * restoring share it under one mutex.
 */
#include "testcertificate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>

namespace SorvTest {

namespace {

// Own configuration files, so that the system's openssl.cnf plays no part.
const char caConfig[] =
    "[req]\n"
    "distinguished_name = dn\n"
    "prompt = no\n"
    "[dn]\n"
    "O = Sorvanite Tests\n"
    "CN = Sorvanite Test CA\n"
    "[v3_ca]\n"
    "basicConstraints = critical, CA:TRUE\n"
    "keyUsage = critical, keyCertSign, cRLSign\n"
    "subjectKeyIdentifier = hash\n";

// One file serves two steps: the request takes its subject from [dn], the signing takes its
// extensions from [v3_server].
const char serverConfig[] =
    "[req]\n"
    "distinguished_name = dn\n"
    "prompt = no\n"
    "[dn]\n"
    "O = Sorvanite Tests\n"
    "CN = 127.0.0.1\n"
    "[v3_server]\n"
    "basicConstraints = critical, CA:FALSE\n"
    "keyUsage = critical, digitalSignature, keyEncipherment\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectAltName = IP:127.0.0.1, DNS:localhost\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid\n";

QMutex trustMutex;
bool trustSaved = false;
QSslConfiguration savedConfiguration;

// An unreadable file gives an empty array, from which a null certificate or key is made;
// generate() checks for those.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

TestCertificate::TestCertificate() = default;
TestCertificate::~TestCertificate() = default;

QString TestCertificate::caCertificateFile() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString TestCertificate::serverCertificateFile() const
{
    return m_dir.filePath(QStringLiteral("server.pem"));
}

QString TestCertificate::serverKeyFile() const
{
    return m_dir.filePath(QStringLiteral("server.key"));
}

bool TestCertificate::writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(m_dir.filePath(name));
    // A write that takes fewer bytes than given counts as a failure too.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        m_error = QStringLiteral("cannot write %1").arg(f.fileName());
        return false;
    }
    return true;
}

bool TestCertificate::run(const QStringList& arguments)
{
    QProcess p;
    // The arguments name bare files such as ca.pem, so openssl has to run in the temporary folder.
    p.setWorkingDirectory(m_dir.path());
    // Merged, so that readAll() below also returns what openssl prints on stderr.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForStarted()) {
        m_error = QStringLiteral("openssl could not be started: %1").arg(p.errorString());
        return false;
    }
    // A timeout after 60 seconds, a crash and a nonzero exit code end in the same error.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.join(QLatin1Char(' ')),
                           QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

bool TestCertificate::generate()
{
    m_error.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!writeFile(QStringLiteral("ca.cnf"), caConfig)
        || !writeFile(QStringLiteral("server.cnf"), serverConfig))
        return false;

    // Distinct serials, so that certificates of two runs never look alike.
    const QString serial = QStringLiteral("0x%1")
        .arg(QRandomGenerator::global()->generate64() & Q_UINT64_C(0x7fffffffffffffff), 0, 16);

    // -nodes leaves the key unencrypted, so openssl does not stop to ask for a passphrase.
    const QStringList ca = {
        QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new"),
        QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
        QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-sha256"),
        QStringLiteral("-config"), QStringLiteral("ca.cnf"), QStringLiteral("-extensions"), QStringLiteral("v3_ca")
    };
    const QStringList request = {
        QStringLiteral("req"), QStringLiteral("-new"),
        QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
        QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
        QStringLiteral("-config"), QStringLiteral("server.cnf")
    };
    const QStringList sign = {
        QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
        QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
        QStringLiteral("-set_serial"), serial, QStringLiteral("-days"), QStringLiteral("2"),
        QStringLiteral("-sha256"), QStringLiteral("-out"), QStringLiteral("server.pem"),
        QStringLiteral("-extfile"), QStringLiteral("server.cnf"), QStringLiteral("-extensions"), QStringLiteral("v3_server")
    };
    // The order matters: signing reads ca.pem and ca.key from the first step and server.csr from
    // the second. The first failure ends the chain and leaves its error text.
    if (!run(ca) || !run(request) || !run(sign))
        return false;

    m_ca = QSslCertificate(readAll(caCertificateFile()), QSsl::Pem);
    m_caKey = QSslKey(readAll(m_dir.filePath(QStringLiteral("ca.key"))), QSsl::Rsa, QSsl::Pem);
    m_server = QSslCertificate(readAll(serverCertificateFile()), QSsl::Pem);
    m_serverKey = QSslKey(readAll(serverKeyFile()), QSsl::Rsa, QSsl::Pem);
    // isValid() looks at the server certificate and key, so both are cleared here to make it
    // report false.
    if (m_ca.isNull() || m_caKey.isNull() || m_server.isNull() || m_serverKey.isNull()) {
        m_error = QStringLiteral("openssl wrote files that Qt cannot read");
        m_server = QSslCertificate();
        m_serverKey = QSslKey();
        return false;
    }
    return true;
}

void TestCertificate::trustInDefaultConfiguration() const
{
    if (m_ca.isNull())
        return;
    QMutexLocker lock(&trustMutex);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Saved before the first CA is added. When certificates A and B are trusted in turn, the
    // second call finds trustSaved set and keeps the configuration from before A.
    if (!trustSaved) {
        savedConfiguration = config;
        trustSaved = true;
    }
    if (!config.caCertificates().contains(m_ca)) {
        config.addCaCertificate(m_ca);
        QSslConfiguration::setDefaultConfiguration(config);
    }
}

void TestCertificate::restoreDefaultConfiguration()
{
    QMutexLocker lock(&trustMutex);
    if (!trustSaved)
        return;
    // Drops the CAs of all certificates at once. With trustSaved reset, the next trusting call
    // saves a new starting point.
    QSslConfiguration::setDefaultConfiguration(savedConfiguration);
    trustSaved = false;
}

}
