#ifndef VFILESYSTEMPLUGIN_H
#define VFILESYSTEMPLUGIN_H

#include <vfileserviceplugin.h>

// Keeps attached files where they lie on the local file system; a file is
// known by its absolute path.
class VFileSystemPlugin : public VFileServicePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VFileServicePlugin_iid)
    Q_INTERFACES(VFileServicePlugin)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString description READ description)
public:
    explicit VFileSystemPlugin(QObject* parent = nullptr);

    QString name() const override;
    QString serviceId() const override;
    QString description() const;

    VFileInfo info(QString id) const override;
    VFileInfo add(QFileInfo file, bool create) const override;
    bool move(VFileInfo file, QString target) const override;
    bool copy(VFileInfo file, QString target) const override;
    bool deleteFile(VFileInfo file) const override;
    bool open(VFileInfo file) override;
    VSettingsWidget* settingsWidget() const override;
};

#endif
