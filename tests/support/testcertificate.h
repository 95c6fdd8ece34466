#ifndef SORVTEST_TESTCERTIFICATE_H
#define SORVTEST_TESTCERTIFICATE_H

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

namespace SorvTest {

// A throw-away certificate authority and a server certificate it signed, for
// "127.0.0.1" and "localhost" (subjectAltName IP:127.0.0.1, DNS:localhost),
// made at test time with the openssl command line tool. Keys are RSA 2048,
// valid for two days; the PEM files stay in a temporary folder for the
// lifetime of the object.
//
//   SorvTest::TestCertificate cert;
//   QVERIFY2(cert.generate(), qPrintable(cert.error()));
//   server.setTls(cert.serverCertificate(), cert.serverKey());
//   cert.trustInDefaultConfiguration();
class TestCertificate
{
public:
    TestCertificate();
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    // Runs openssl; false with error() when it is missing or fails.
    bool generate();
    bool isValid() const { return !m_server.isNull() && !m_serverKey.isNull(); }
    QString error() const { return m_error; }

    QSslCertificate caCertificate() const { return m_ca; }
    QSslKey caKey() const { return m_caKey; }
    QSslCertificate serverCertificate() const { return m_server; }
    QSslKey serverKey() const { return m_serverKey; }

    // The PEM files, for programs started by a test.
    QString caCertificateFile() const;
    QString serverCertificateFile() const;
    QString serverKeyFile() const;

    // Adds the CA to QSslConfiguration::defaultConfiguration() of this
    // process, so that TLS connections made from now on accept the server
    // certificate. The program itself has no switch to ignore TLS errors.
    // Qt stops loading the system's CAs on demand once a CA is added, which
    // does not matter for servers on 127.0.0.1.
    void trustInDefaultConfiguration() const;
    // Puts back the default configuration as it was before the first
    // trustInDefaultConfiguration() of any TestCertificate.
    static void restoreDefaultConfiguration();

private:
    bool run(const QStringList& arguments);
    bool writeFile(const QString& name, const QByteArray& bytes);

    QTemporaryDir m_dir;
    QString m_error;
    QSslCertificate m_ca;
    QSslKey m_caKey;
    QSslCertificate m_server;
    QSslKey m_serverKey;
};

}

#endif
