#ifndef VPART_H
#define VPART_H

#include "vobject.h"

#include <QDir>
#include <QIcon>
#include <QList>
#include <QUrl>

class VCmdLineOption;
class VCmdLineArgs;
class VDependencyItem;
class VSetupWizardObject;
class VAboutPerson;
class VSettingsModelItem;

struct VHelpSetup
{
    QList<QDir> helpDirs;
    QString helpSet;
    QString indexFile;
    QString startPage;
};

// The application part a main window hosts. It has no meta-object of its own:
// a part's meta-object has VObject's as its superclass.
class LIBVORMAK_EXPORT VPart : public VObject
{
public:
    explicit VPart(QObject* parent = nullptr);

    virtual QString translationDir() const = 0;
    virtual QString resourceDir() const = 0;
    // New objects on every call; the caller owns them.
    virtual QList<VCmdLineOption*> cmdLineArgs() const = 0;
    virtual int init(VCmdLineArgs* args, bool standalone) = 0;
    virtual QString name() const = 0;
    virtual QString shortName() const = 0;
    virtual QIcon icon() const = 0;
    virtual QString description() const = 0;
    virtual QUrl website() const = 0;
    virtual QString versionString() const = 0;
    virtual VHelpSetup helpSetup() = 0;
    // The caller owns the tree; may be null.
    virtual VDependencyItem* dependencies() = 0;
    virtual QList<VSetupWizardObject*> setupWizardObjects() = 0;
    virtual QList<VAboutPerson*> aboutPersons() = 0;
    // The caller owns the tree.
    virtual VSettingsModelItem* settingsModelItem() = 0;
    // A public slot of the part.
    virtual void show() = 0;
    // A signal of the part.
    virtual void showSetupWizard() = 0;
};

#define VPart_iid "LibVormak.VPart/0.1.0"
Q_DECLARE_INTERFACE(VPart, VPart_iid)

#endif
