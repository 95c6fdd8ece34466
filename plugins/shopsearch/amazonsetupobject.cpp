#include "amazonsetupobject.h"
#include "amazongeneralsettings.h"
#include "amazonidentity.h"
#include "itemsearch.h"

#include <QSettings>

namespace {

// A build shipped without built-in credentials carries "na", and the user
// then has to give their own.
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
    return locale.isEmpty() || (token.isEmpty() && ItemSearch::builtInAccessKey() == missing)
        || (secret.isEmpty() && ItemSearch::builtInSecret() == missing);
}

bool AmazonSetupObject::finish(VSetupWizardWidget* page)
{
    if (!page)
        return false;
    // Without a State the step would be needed again at the next start.
    auto* general = qobject_cast<AmazonGeneralSettings*>(page);
    if (general && general->state().isEmpty()) {
        emit error(tr("Please choose the State of the shop."));
        return false;
    }
    QString discarded;
    return page->saveSettings(discarded);
}
