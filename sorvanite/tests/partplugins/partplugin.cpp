#include "partplugin.h"

#include <vsettingsmodelitem.h>
#include <vsetupwizardobject.h>

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>

namespace {

// A step that never asks to be shown, so an automatic wizard run stays quiet.
class QuietStep : public VSetupWizardObject
{
public:
    QuietStep() { setTitle(PartPlugin::name()); }
    bool needed() override { return false; }
};

}

namespace PartPlugin {

QString name()
{
    return QStringLiteral(PART_PLUGIN_NAME);
}

void log(const QString& event)
{
    // Instances the part never deletes go when the libraries are released,
    // after the application object.
    if (!qApp)
        return;
    QStringList entries = qApp->property("partPluginLog").toStringList();
    entries.append(event + QLatin1Char(' ') + name());
    qApp->setProperty("partPluginLog", entries);
}

bool initiate()
{
    log(QStringLiteral("initiate"));
    return PART_PLUGIN_INITIATES;
}

bool unload()
{
    log(QStringLiteral("unload"));
    return true;
}

VSettingsModelItem* settings()
{
    return PART_PLUGIN_EXTRAS ? new VSettingsModelItem(name()) : nullptr;
}

VSetupWizardObject* wizard()
{
    return PART_PLUGIN_EXTRAS ? new QuietStep : nullptr;
}

}
