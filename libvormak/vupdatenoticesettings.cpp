#include "vupdatenoticesettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSettings>

VUpdateNoticeSettings::VUpdateNoticeSettings(QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
    , m_enabled(new QCheckBox(tr("Show a notice about newer versions at start"), this))
    , m_address(new QLineEdit(this))
{
    setName(tr("Update Notice"));
    m_enabled->setObjectName(QStringLiteral("enabledCheckBox"));
    m_address->setObjectName(QStringLiteral("addressLineEdit"));
    m_address->setPlaceholderText(tr("https://..."));

    const QSettings settings;
    m_enabled->setChecked(settings.value(QStringLiteral("updateNotice/enabled"), false).toBool());
    m_address->setText(settings.value(QStringLiteral("updateNotice/address")).toString());
    m_address->setEnabled(m_enabled->isChecked());
    connect(m_enabled, &QCheckBox::toggled, m_address, &QWidget::setEnabled);

    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addRow(m_enabled);
    layout->addRow(tr("Address:"), m_address);
}

bool VUpdateNoticeSettings::saveSettings(QString& error)
{
    Q_UNUSED(error)
    QSettings settings;
    settings.setValue(QStringLiteral("updateNotice/enabled"), m_enabled->isChecked());
    settings.setValue(QStringLiteral("updateNotice/address"), m_address->text().trimmed());
    return true;
}
