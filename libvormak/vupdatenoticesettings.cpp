/*
 * Settings page that reads two values into its form when it is built and writes them back in
 * saveSettings. The update notice dialog reads the same two keys, so a key renamed here has to be
 * renamed there.
 */
#include "vupdatenoticesettings.h"
#include "ui_vupdatenoticesettings.h"

#include <QSettings>

VUpdateNoticeSettings::VUpdateNoticeSettings(QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
    , ui(new Ui::VUpdateNoticeSettings)
{
    ui->setupUi(this);
    setName(tr("Update Notice"));

    const QSettings settings;
    ui->enabledCheckBox->setChecked(settings.value(QStringLiteral("updateNotice/enabled"), false).toBool());
    ui->addressLineEdit->setText(settings.value(QStringLiteral("updateNotice/address")).toString());
}

VUpdateNoticeSettings::~VUpdateNoticeSettings()
{
    delete ui;
}

bool VUpdateNoticeSettings::saveSettings(QString& error)
{
    Q_UNUSED(error)
    QSettings settings;
    settings.setValue(QStringLiteral("updateNotice/enabled"), ui->enabledCheckBox->isChecked());
    // Spaces alone are stored as an empty address, with which the notice stays hidden.
    settings.setValue(QStringLiteral("updateNotice/address"), ui->addressLineEdit->text().trimmed());
    return true;
}
