#ifndef STUBMEDIAPLUGIN_H
#define STUBMEDIAPLUGIN_H

// A media-type plug-in made inside a test: it serves nothing until the test's
// subclass overrides what the test is about. For test executables that link
// the core.

#include "model/mediaplugin.h"

namespace SorvTest {

class StubMediaPlugin : public MediaPlugin
{
public:
    explicit StubMediaPlugin(const QString& name = QStringLiteral("Stub"))
        : m_name(name)
    {
    }

    bool initiate() override { return true; }
    bool unload() override { return true; }
    QString name() const override { return m_name; }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QString(); }
    MediaModel* newModel(QString, VQueryThread*) override { return nullptr; }
    Medium* newMedium(QString, VQueryThread*) override { return nullptr; }
    SearchDetailsWidget* searchWidget(QString) override { return nullptr; }
    QStringList supportedAttributes(QString) override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return nullptr; }
    VSetupWizardObject* wizardObject() override { return nullptr; }
    QStringList supportedMaterialTypes() override { return {}; }
    bool isSupportedMaterialType(QString key) override { return supportedMaterialTypes().contains(key); }
    QStringList translateMaterialType(QString) override { return {}; }
    QString untranslateMaterialType(QString) override { return QString(); }

private:
    QString m_name;
};

}

#endif
