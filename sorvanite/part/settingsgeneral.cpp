/*
 * Shows and saves the general options and hosts the database and user pages as extra tabs. The
 * constructor builds the pages, fills the boxes from QSettings and only then starts watching the
 * consent box. saveSettings() writes the page's own values first and then asks the hosted pages,
 * so a false answer from one of them does not undo what was written.
 */
#include "part/settingsgeneral.h"
#include "ui_settingsgeneral.h"

#include "part/setupuserwidget.h"

#include "min/manufacturermodel.h"

#include <vdbsettings.h>
#include <vobject.h>
#include <vupdatenoticesettings.h>

#include <QEvent>
#include <QSqlDatabase>
#include <QUrl>

SettingsGeneral::SettingsGeneral(QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
    , ui(new Ui::SettingsGeneral)
{
    setName(tr("General"));
    ui->setupUi(this);
    setConsentToolTip();
    VObject::connectByPass(this, ui->vUpdateNoticeSettings);

    dbSettings = new VDBSettings(sqlDrivers(), nullptr, ui->tabView, Qt::WindowFlags());
    VObject::connectByPass(this, dbSettings);
    ui->tabView->addTab(dbSettings, dbSettings->name());

    userPage = new SetupUserWidget(nullptr, ui->tabView, Qt::WindowFlags());
    VObject::connectByPass(this, userPage);
    ui->tabView->addTab(userPage, userPage->name());

    loadSettings();

    // Connected only now, so that filling the box from the settings does
    // not count as the user's answer.
    consentTouched = false;
    connect(ui->submitManufacturerMinsEdit, &QCheckBox::stateChanged, this, &SettingsGeneral::sendMINRangesChanged);
}

SettingsGeneral::~SettingsGeneral()
{
    // This frees only the struct of pointers. The widgets, with both added tabs, are children of
    // this page and go with it.
    delete ui;
}

void SettingsGeneral::loadSettings()
{
    ui->iconsAndTextCheckBox->setChecked(settings.value(QStringLiteral("iconsAndText")).toBool());
    ui->alternatingRowColors->setChecked(settings.value(QStringLiteral("alternatingRowColors")).toBool());
    // A missing key looks like an unchecked box here, so only consentTouched can tell "never
    // asked" from "no".
    ui->submitManufacturerMinsEdit->setChecked(settings.value(QStringLiteral("sendMINRanges"), false).toBool());
    // The defaults 30 and 80 fill the boxes when the keys are absent, and the next save writes the
    // box values without such a distinction.
    ui->usedBorderEdit->setValue(settings.value(QStringLiteral("usedBorder"), 30).toFloat());
    ui->minUsedBorderEdit->setValue(settings.value(QStringLiteral("minUsedBorder"), 80).toFloat());
}

void SettingsGeneral::sendMINRangesChanged()
{
    // Any change counts as an answer: ticking the box and unticking it again still makes
    // saveSettings() write false.
    consentTouched = true;
}

bool SettingsGeneral::saveSettings(QString& error)
{
    settings.setValue(QStringLiteral("iconsAndText"), ui->iconsAndTextCheckBox->isChecked());
    settings.setValue(QStringLiteral("alternatingRowColors"), ui->alternatingRowColors->isChecked());
    if (consentTouched)
        settings.setValue(QStringLiteral("sendMINRanges"), ui->submitManufacturerMinsEdit->isChecked());
    settings.setValue(QStringLiteral("usedBorder"), ui->usedBorderEdit->value());
    settings.setValue(QStringLiteral("minUsedBorder"), ui->minUsedBorderEdit->value());

    // Every page saves, whatever an earlier one answered.
    const bool dbSaved = dbSettings->saveSettings(error);
    // Each result gets its own variable because calls chained with && would stop at the first
    // false and skip the later pages.
    const bool userSaved = userPage->saveSettings(error);
    const bool noticeSaved = ui->vUpdateNoticeSettings->saveSettings(error);
    return dbSaved && userSaved && noticeSaved;
}

void SettingsGeneral::changeEvent(QEvent* event)
{
    VSettingsWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The tooltip is composed in code with the host name, so it has to be set again in the new
        // language after retranslateUi().
        setConsentToolTip();
    }
}

void SettingsGeneral::setConsentToolTip()
{
    // Only the host part is shown to the user, without scheme, port or path.
    const QString host = QUrl(ManufacturerModel::serverBase()).host();
    ui->submitManufacturerMinsEdit->setToolTip(
        tr("If enabled, calculated MIN ranges for your manufacturers and the data of the related manufacturer are "
           "send to our central database at %1. The submission is fully anonymous.\n\nYour profit of your "
           "submission is, that you can recieve all stored ranges and the data for the related manufacturers from "
           "our central database. This let you add new media faster and with less effort.")
            .arg(host));
}

QStringList SettingsGeneral::sqlDrivers()
{
    QStringList drivers = QSqlDatabase::drivers();
    // Matches any name containing "sqlite" in either case: from QSQLITE, QMYSQL and QPSQL the last
    // two remain.
    const QStringList sqlite = drivers.filter(QStringLiteral("sqlite"), Qt::CaseInsensitive);
    for (const QString& name : sqlite)
        drivers.removeAll(name);
    return drivers;
}
