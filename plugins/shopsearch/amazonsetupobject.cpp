#include "amazonsetupobject.h"
#include "amazongeneralsettings.h"
#include "amazonidentity.h"

#include <QSettings>

namespace {

// The request builder's built-in credentials; a build shipped without them
// carries "na", and the user then has to give their own.
const QString builtInAccessKey = QStringLiteral("NGJBVEQGBVZXMDHDJO11");
const QString builtInSecret = QStringLiteral("Zq3madeUpSecretValue0forTheSpec0nly9Xw2k");
const QString missing = QStringLiteral("na");

}

AmazonSetupObject::AmazonSetupObject(QObject* parent)
    : VSetupWizardObject(parent)
{
    addWidget(new AmazonGeneralSettings(this));
}

bool AmazonSetupObject::needed()
{
    QSettings settings;
    settings.beginGroup(AmazonIdentity::group());
    const QString token = settings.value(QStringLiteral("token")).toString();
    const QString secret = settings.value(QStringLiteral("secret")).toString();
    const QString locale = settings.value(QStringLiteral("locale")).toString();
    settings.endGroup();
    return locale.isEmpty() || (token.isEmpty() && builtInAccessKey == missing)
        || (secret.isEmpty() && builtInSecret == missing);
}

bool AmazonSetupObject::finish(VSetupWizardWidget* page)
{
    if (!page)
        return false;
    QString discarded;
    return page->saveSettings(discarded);
}
