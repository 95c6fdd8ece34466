#ifndef MAPPINGTEST_MAPPINGTESTPLUGIN_H
#define MAPPINGTEST_MAPPINGTESTPLUGIN_H

#include "model/mediaplugin.h"
#include "model/medium.h"

// A kind of medium with attributes of its own after the generic ones.
class MappingKind : public Medium
{
    Q_OBJECT
public:
    MappingKind(const QString& name, const QString& group, const QList<QPair<QString, QString>>& own);
    QList<ColKeyTrans> supportedAttrs() const override;

private:
    QList<QPair<QString, QString>> m_own;
};

// Kinds for the attribute-mapping tests, listed disc first:
//   "mapdisc" "Map Disc": tracks "Tracks", label "Record label";
//   "mapbook" "Map Book": pages "Pages", edition "Edition", binding "Binding";
//   "mapbroken": named "" and makes no medium;
//   "mapsingle", "mapthree": give one and three texts for their names.
class MappingTestPlugin : public MediaPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
    Q_INTERFACES(SorvanitePlugin MediaPlugin)
public:
    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return QStringLiteral("Mapping Media"); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QStringLiteral("Media kinds for mapping tests"); }

    MediaModel* newModel(QString, VQueryThread*) override { return nullptr; }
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
