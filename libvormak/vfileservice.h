#ifndef VFILESERVICE_H
#define VFILESERVICE_H

#include "vfileinfo.h"
#include "vobject.h"

#include <QFileInfo>
#include <QList>
#include <QString>

class VFileServicePlugin;
class VSettingsModelItem;

// A light front-end to the chosen file-service plug-in, made where needed.
// The plug-ins themselves load once per process from pluginDirectory().
// Without a loaded chosen service every call fails: infos are invalid and
// the operations return false.
class LIBVORMAK_EXPORT VFileService : public VObject
{
    Q_OBJECT
public:
    explicit VFileService(QObject* parent = nullptr);

    // True when a loaded plug-in has the chosen service id.
    bool serviceLoaded() const;
    // The chosen id: the setting "fileService/serviceId", or "vfilesystem"
    // when nothing is set and that service is loaded; else empty.
    QString serviceId() const;

    VFileInfo info(const QString& id) const;
    VFileInfo add(const QFileInfo& file, bool create) const;
    // The service's messages during the call come from this object.
    bool open(const VFileInfo& file);
    bool move(const VFileInfo& file, const QString& target) const;
    bool copy(const VFileInfo& file, const QString& target) const;
    bool deleteFile(const VFileInfo& file) const;

    // A new "File Service" node for the settings tree; the caller owns it.
    static VSettingsModelItem* settings();
    // The loaded service plug-ins, loading them on first use.
    static QList<VFileServicePlugin*> services();
    // Takes effect at the next load (the first use or reloadServices()).
    static void setPluginDirectory(const QString& directory);
    // The set directory, else VORMAK_FILESERVICE_PATH, else
    // ./plugins/fileservice when it exists, else the install directory.
    static QString pluginDirectory();
    // Forgets the loaded list and scans pluginDirectory() again.
    static void reloadServices();

private:
    VFileServicePlugin* service() const;
};

#endif
