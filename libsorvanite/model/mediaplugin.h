#ifndef MEDIAPLUGIN_H
#define MEDIAPLUGIN_H

#include "model/sorvaniteplugin.h"

#include <QStringList>

class Medium;
class MediaModel;
class SearchDetailsWidget;
class VQueryThread;
class VSettingsModelItem;
class VSetupWizardObject;

// A media-type plug-in: medium classes, their models and search forms for
// one or more material types.
class MediaPlugin : public SorvanitePlugin
{
public:
    virtual ~MediaPlugin() {}

    virtual MediaModel* newModel(QString type, VQueryThread* thread) = 0;
    virtual Medium* newMedium(QString type, VQueryThread* thread) = 0;
    virtual SearchDetailsWidget* searchWidget(QString type) = 0;
    virtual QStringList supportedAttributes(QString type) = 0;
    virtual VSettingsModelItem* settingsModelItem() = 0;
    virtual VSetupWizardObject* wizardObject() = 0;
    virtual QStringList supportedMaterialTypes() = 0;
    virtual bool isSupportedMaterialType(QString key) = 0;
    // Display name first, then a description.
    virtual QStringList translateMaterialType(QString key) = 0;
    virtual QString untranslateMaterialType(QString displayName) = 0;
};

#define MediaPlugin_iid "Sorvanite.MediaPlugin/0.4.0"
Q_DECLARE_INTERFACE(MediaPlugin, MediaPlugin_iid)

#endif
