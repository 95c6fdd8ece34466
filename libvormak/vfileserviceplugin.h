#ifndef VFILESERVICEPLUGIN_H
#define VFILESERVICEPLUGIN_H

#include "vfileinfo.h"
#include "vobject.h"

#include <QFileInfo>
#include <QString>

class VSettingsWidget;

#define VFileServicePlugin_iid "LibVormak.VFileServicePlugin/0.1.0"

// The interface of file-service plug-ins. Deliberately without its own
// meta-object: a plug-in class adds Q_OBJECT and declares this interface, so
// that a meta-cast by its id yields the plug-in.
class LIBVORMAK_EXPORT VFileServicePlugin : public VObject
{
public:
    explicit VFileServicePlugin(QObject* parent = nullptr) : VObject(parent) {}

    virtual QString name() const = 0;
    virtual QString serviceId() const = 0;
    virtual VFileInfo info(QString id) const = 0;
    virtual VFileInfo add(QFileInfo file, bool create) const = 0;
    virtual bool move(VFileInfo file, QString target) const = 0;
    virtual bool copy(VFileInfo file, QString target) const = 0;
    virtual bool deleteFile(VFileInfo file) const = 0;
    virtual bool open(VFileInfo file) = 0;
    // A page for the service's own settings, or null; the caller owns it.
    virtual VSettingsWidget* settingsWidget() const = 0;
};

Q_DECLARE_INTERFACE(VFileServicePlugin, VFileServicePlugin_iid)

#endif
