#ifndef WITHOUTPROVIDER_H
#define WITHOUTPROVIDER_H

// Runs one test function again in a child process of its own: to see how
// that process ends, or with QCA finding no provider, so that the process
// has no HMAC-SHA256. The child is told by the environment variable `marker`.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace ShopTest {

// Whether a child process of this test ran `function` (with its data row
// after a ":") to a normal exit with status 0 and wrote `passLine`; *output
// holds what it wrote. The child is told by the environment variable
// `marker`, with the further variables of `environment` set.
inline bool passesInChild(const char* marker, const QString& function, const QByteArray& passLine,
                          QByteArray* output, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QLatin1String(marker), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { function });
    const bool finished = child.waitForFinished(60000);
    *output = child.readAll();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output->contains(passLine);
}

// Whether a child process ran the current row of the current test function
// of `testClass` and passed it; *output holds what it wrote.
inline bool rowPassesInChild(const char* marker, const char* testClass, QByteArray* output)
{
    const QByteArray function = QTest::currentTestFunction();
    const QByteArray tag = QTest::currentDataTag();
    return passesInChild(marker, QString::fromUtf8(function + ':' + tag),
                         "PASS   : " + QByteArray(testClass) + "::" + function + '(' + tag + ')', output);
}

// Whether the child ran `function` and it passed; *output holds what it wrote.
inline bool passesWithoutProvider(const char* marker, const QString& function, const QByteArray& passLine,
                                  QByteArray* output)
{
    QTemporaryDir emptyPluginDir;
    if (!emptyPluginDir.isValid())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QCA_PLUGIN_PATH"), emptyPluginDir.path());
    // The installed plug-in folder is built into QCA; only this switch keeps it out.
    environment.insert(QStringLiteral("QCA_NO_PLUGINS"), QStringLiteral("1"));
    return passesInChild(marker, function, passLine, output, environment);
}

}

#endif
