#ifndef EDITORTEST_EDITORTESTPLUGIN_H
#define EDITORTEST_EDITORTESTPLUGIN_H

#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"

// Media that contain media, for the editor's related-media tests: a disc whose
// child model holds tracks, the track itself, and a sleeve that has no editor.
// The class names differ from those of the other test plug-ins, which are
// loaded into the same process.

class EditorTestTrack : public Medium
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit EditorTestTrack(VQueryThread* thread = nullptr, Medium* parent = nullptr);
    EditMedium* editWidget(VWidget* parent) override;
};

class EditorTestTrackModel : public MediaModel
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit EditorTestTrackModel(VQueryThread* thread, QObject* parent = nullptr);
    Medium* newMedium() const override;
};

class EditorTestDisc : public Medium
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit EditorTestDisc(VQueryThread* thread = nullptr, Medium* parent = nullptr);
    EditMedium* editWidget(VWidget* parent) override;
};

class EditorTestSleeve : public Medium
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit EditorTestSleeve(VQueryThread* thread = nullptr, Medium* parent = nullptr);
    EditMedium* editWidget(VWidget*) override { return nullptr; }
};

// Types "disc" (Disc), "track" (Track) and "sleeve" (Sleeve).
class EditorTestPlugin : public MediaPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
    Q_INTERFACES(SorvanitePlugin MediaPlugin)
public:
    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return QStringLiteral("Editor Test Media"); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("Discs with tracks for editor tests"); }

    MediaModel* newModel(QString type, VQueryThread* thread) override;
    Medium* newMedium(QString type, VQueryThread* thread) override;
    SearchDetailsWidget* searchWidget(QString) override { return nullptr; }
    QStringList supportedAttributes(QString type) override;
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    QStringList supportedMaterialTypes() override;
    bool isSupportedMaterialType(QString key) override { return supportedMaterialTypes().contains(key); }
    QStringList translateMaterialType(QString key) override;
    QString untranslateMaterialType(QString displayName) override;
};

#endif
