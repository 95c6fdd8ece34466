/*
 * Declares the plug-in class that Qt finds through its metadata and the host uses through the
 * MediaPlugin interface. The factory methods take a type key, while the two static methods need no
 * instance, so widgets and the database declaration can call them directly.
 */
#ifndef CDS_H
#define CDS_H

#include "model/mediaplugin.h"

#include <QIcon>

class CDs : public MediaPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaPlugin_iid)
    Q_INTERFACES(MediaPlugin SorvanitePlugin)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString description READ description)
    Q_PROPERTY(QIcon icon READ icon)

public:
    CDs();
    ~CDs() override;

    /* Start of the table and view names, as in cds_devices and cds_viewcds; another value would no
       longer match existing tables. */
    static QString group();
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
    bool isSupportedMaterialType(QString key) override;
    QStringList translateMaterialType(QString key) override;
    QString untranslateMaterialType(QString displayName) override;

private slots:
    void showEditDevices();
};

#endif
