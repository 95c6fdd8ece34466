#ifndef MOVIES_H
#define MOVIES_H

#include "model/mediaplugin.h"

#include <QIcon>
#include <QString>
#include <QStringList>

// The media-type plug-in for movies: one material type, "movie", with its
// medium, model, search form and schema, and the catalogue of the devices
// movies are kept on.
class Movies : public MediaPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
    Q_INTERFACES(SorvanitePlugin MediaPlugin)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QIcon icon READ icon)

public:
    explicit Movies(QObject* parent = nullptr);

    // Prefix of the plug-in's tables and views.
    static QString group();
    // The module's display name, as the schema shows it.
    static QString myName();

    bool initiate() override;
    bool unload() override;
    QString name() const override;
    QIcon icon() const override;
    QString description() const override;

    MediaModel* newModel(QString type, VQueryThread* thread) override;
    Medium* newMedium(QString type, VQueryThread* thread) override;
    SearchDetailsWidget* searchWidget(QString type) override;
    QStringList supportedAttributes(QString type) override;
    VSettingsModelItem* settingsModelItem() override;
    VSetupWizardObject* wizardObject() override;
    QStringList supportedMaterialTypes() override;
    bool isSupportedMaterialType(QString type) override;
    QStringList translateMaterialType(QString key) override;
    QString untranslateMaterialType(QString text) override;

private slots:
    void showEditDevices();
};

#endif
