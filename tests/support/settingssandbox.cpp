/*
 * Redirects what QSettings reads and writes into a temporary folder and empties that store again
 * when the object goes.
 */
#include "settingssandbox.h"

#include <QCoreApplication>
#include <QSettings>

namespace SorvTest {

SettingsSandbox::SettingsSandbox(const QString& application)
{
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    for (QSettings::Format f : { QSettings::NativeFormat, QSettings::IniFormat })
        for (QSettings::Scope s : { QSettings::UserScope, QSettings::SystemScope })
            QSettings::setPath(f, s, m_dir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("VormakTest"));
    QCoreApplication::setApplicationName(application);
}

SettingsSandbox::~SettingsSandbox()
{
    clear();
}

void SettingsSandbox::clear()
{
    // A default QSettings takes its organization and application from the names set in the
    // constructor.
    QSettings().clear();
}

}
