#ifndef SORVANITEPLUGIN_H
#define SORVANITEPLUGIN_H

#include <vobject.h>

#include <QIcon>
#include <QString>

// Common base of the application plug-ins. Implementations are Qt plug-ins
// that answer the interface id below; this class has no meta-object of its own.
class SorvanitePlugin : public VObject
{
public:
    virtual ~SorvanitePlugin() {}

    virtual bool initiate() = 0;
    virtual bool unload() = 0;
    virtual QString name() const = 0;
    virtual QIcon icon() const = 0;
    virtual QString description() const = 0;
};

#define SorvanitePlugin_iid "Sorvanite.SorvanitePlugin/0.4.0"
Q_DECLARE_INTERFACE(SorvanitePlugin, SorvanitePlugin_iid)

#endif
