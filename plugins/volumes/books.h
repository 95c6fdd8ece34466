#ifndef BOOKS_H
#define BOOKS_H

#include "model/mediaplugin.h"

// The media-type plug-in for books: one material type, "book".
class Books : public MediaPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
    Q_INTERFACES(SorvanitePlugin MediaPlugin)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QIcon icon READ icon)

public:
    explicit Books(QObject* parent = nullptr);

    // Prefix of the plug-in's tables and views.
    static QString group();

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
    QString untranslateMaterialType(QString displayName) override;
};

#endif
