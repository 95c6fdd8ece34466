#include "vfilesystemplugin.h"

#include <vopenfileexternal.h>

#include <QFile>

VFileSystemPlugin::VFileSystemPlugin(QObject* parent)
    : VFileServicePlugin(parent)
{
}

QString VFileSystemPlugin::name() const
{
    return tr("Local Filesystem");
}

QString VFileSystemPlugin::serviceId() const
{
    // Stored in the settings: never translated.
    return QStringLiteral("vfilesystem");
}

QString VFileSystemPlugin::description() const
{
    return tr("Handles files on the local filesystem.");
}

VFileInfo VFileSystemPlugin::info(QString id) const
{
    VFileInfo result;
    const QFileInfo file(id);
    if (file.isRelative())
        return result;
    result.setId(id);
    result.setName(id);
    if (file.exists())
        result.setSize(static_cast<quint64>(file.size()));
    return result;
}

VFileInfo VFileSystemPlugin::add(QFileInfo file, bool create) const
{
    const QString path = file.absoluteFilePath();
    // Through the virtual, so that a derived service describes the file.
    const VFileInfo described = info(path);
    if (!described.isValid())
        return VFileInfo();
    if (file.exists())
        return described;
    if (!create)
        return VFileInfo();
    QFile created(path);
    if (!created.open(QIODevice::WriteOnly))
        return VFileInfo();
    created.close();
    return described;
}

bool VFileSystemPlugin::move(VFileInfo, QString) const
{
    return false;
}

bool VFileSystemPlugin::copy(VFileInfo, QString) const
{
    return false;
}

bool VFileSystemPlugin::deleteFile(VFileInfo) const
{
    return false;
}

namespace {

// The catalogue is shared: another user may have attached a program or a
// desktop launcher, which the desktop's default would run here.
bool isProgram(const QString& path)
{
    const QFileInfo file(path);
    for (const QString& name : { file.fileName(), QFileInfo(file.canonicalFilePath()).fileName() }) {
        if (name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
            return true;
    }
    return file.isFile() && file.isExecutable();
}

}

bool VFileSystemPlugin::open(VFileInfo file)
{
    if (!file.isValid())
        return false;
    if (isProgram(file.id())) {
        emit warning(tr("Sorvanite opens documents and images only:\n%1").arg(file.id()));
        return false;
    }
    return VOpenFileExternal::openFile(file.id(), QString(), this);
}

VSettingsWidget* VFileSystemPlugin::settingsWidget() const
{
    return nullptr;
}
