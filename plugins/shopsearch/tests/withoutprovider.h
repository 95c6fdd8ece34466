#ifndef WITHOUTPROVIDER_H
#define WITHOUTPROVIDER_H

// Runs one test function again in a child process in which QCA finds no
// provider, so that the process has no HMAC-SHA256. The child is told by the
// environment variable `marker`.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace ShopTest {

// Whether the child ran `function` and it passed; *output holds what it wrote.
inline bool passesWithoutProvider(const char* marker, const QString& function, const QByteArray& passLine,
                                  QByteArray* output)
{
    QTemporaryDir emptyPluginDir;
    if (!emptyPluginDir.isValid())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(marker), QStringLiteral("1"));
    environment.insert(QStringLiteral("QCA_PLUGIN_PATH"), emptyPluginDir.path());
    // The installed plug-in folder is built into QCA; only this switch keeps it out.
    environment.insert(QStringLiteral("QCA_NO_PLUGINS"), QStringLiteral("1"));

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { function });
    const bool finished = child.waitForFinished(60000);
    *output = child.readAll();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output->contains(passLine);
}

}

#endif
