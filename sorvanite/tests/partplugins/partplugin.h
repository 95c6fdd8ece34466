#ifndef PARTTEST_PARTPLUGIN_H
#define PARTTEST_PARTPLUGIN_H

// The plug-ins of the part's tests. A build fixes the plug-in's name
// (PART_PLUGIN_NAME), whether initiate() succeeds (PART_PLUGIN_INITIATES) and
// whether it brings a set-up step and a settings node (PART_PLUGIN_EXTRAS);
// one small header per kind exports the class. What the part does to an
// instance is appended to the application's property "partPluginLog" as
// "initiate <name>", "unload <name>" and "delete <name>".

#include "model/mediaplugin.h"
#include "model/searchplugin.h"
#include <stubmediaplugin.h>

#include <QPointer>

namespace PartPlugin {

QString name();
void log(const QString& event);
// Log the call and answer as the build says.
bool initiate();
bool unload();
// New objects on every call, or null for a build without extras.
VSettingsModelItem* settings();
VSetupWizardObject* wizard();

}

// A media-type plug-in that serves no medium.
class PartMediaBase : public MediaPlugin
{
    Q_OBJECT
    Q_INTERFACES(SorvanitePlugin MediaPlugin)
    Q_PROPERTY(QString name READ name)

public:
    ~PartMediaBase() override { PartPlugin::log(QStringLiteral("delete")); }

    bool initiate() override { return PartPlugin::initiate(); }
    bool unload() override { return PartPlugin::unload(); }
    QString name() const override { return PartPlugin::name(); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QString(); }
    MediaModel* newModel(QString, VQueryThread*) override { return nullptr; }
    Medium* newMedium(QString, VQueryThread*) override { return nullptr; }
    SearchDetailsWidget* searchWidget(QString) override { return nullptr; }
    QStringList supportedAttributes(QString) override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return PartPlugin::settings(); }
    VSetupWizardObject* wizardObject() override { return PartPlugin::wizard(); }
    QStringList supportedMaterialTypes() override { return {}; }
    bool isSupportedMaterialType(QString) override { return false; }
    QStringList translateMaterialType(QString) override { return {}; }
    QString untranslateMaterialType(QString) override { return QString(); }
};

// A search plug-in that finds nothing.
class PartSearchBase : public SearchPlugin
{
    Q_OBJECT
    Q_INTERFACES(SorvanitePlugin SearchPlugin)
    Q_PROPERTY(QString name READ name)

public:
    ~PartSearchBase() override { PartPlugin::log(QStringLiteral("delete")); }

    bool initiate() override { return PartPlugin::initiate(); }
    bool unload() override { return PartPlugin::unload(); }
    QString name() const override { return PartPlugin::name(); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QString(); }
    QString settingsGroup() override { return name(); }
    QMap<QString, QString> supportedAttributes() override { return {}; }
    QMap<QString, QString> supportedCategories() override { return {}; }
    VSettingsModelItem* settingsModelItem() override { return PartPlugin::settings(); }
    VSetupWizardObject* wizardObject() override { return PartPlugin::wizard(); }
    bool search(MediaModel*, QList<SqlConstraint>) override { return false; }
    void recieveBuyData(Medium*) override {}
    bool purchase(QList<BuyData>, QMap<Medium*, int>) override { return false; }
    bool operator==(const SearchPlugin& other) const override { return this == &other; }
    bool operator!=(const SearchPlugin& other) const override { return this != &other; }

signals:
    void foundBuyData(const BuyData& offer) override;
};

// A search plug-in whose cast by the media id gives a media plug-in it holds,
// named "<name> (media)": a part that tried the media id first would list
// that one.
class PartBothBase : public PartSearchBase
{
public:
    PartBothBase()
        : media(new SorvTest::StubMediaPlugin(PartPlugin::name() + QStringLiteral(" (media)")))
    {
        media->setParent(this);
    }

    void* qt_metacast(const char* iid) override
    {
        if (iid && qstrcmp(iid, MediaPlugin_iid) == 0 && media)
            return static_cast<MediaPlugin*>(media.data());
        return PartSearchBase::qt_metacast(iid);
    }

private:
    QPointer<SorvTest::StubMediaPlugin> media;
};

// Answers only the common plug-in id: neither media-type nor search.
class PartNeitherBase : public SorvanitePlugin
{
    Q_OBJECT
    Q_INTERFACES(SorvanitePlugin)
    Q_PROPERTY(QString name READ name)

public:
    ~PartNeitherBase() override { PartPlugin::log(QStringLiteral("delete")); }

    bool initiate() override { return PartPlugin::initiate(); }
    bool unload() override { return PartPlugin::unload(); }
    QString name() const override { return PartPlugin::name(); }
    QIcon icon() const override { return QIcon(); }
    QString description() const override { return QString(); }
};

#endif
