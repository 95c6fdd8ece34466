/*
 * Gives a settings page its name, its tree item and a default save.
 */
#include "vsettingswidget.h"
#include "vsettingsmodelitem.h"

VSettingsWidget::VSettingsWidget(QWidget* parent, Qt::WindowFlags f)
    : VWidget(parent, f)
{
}

void VSettingsWidget::setName(const QString& name)
{
    m_name = name;
}

QString VSettingsWidget::name() const
{
    return m_name;
}

VSettingsModelItem* VSettingsWidget::toModelItem()
{
    return new VSettingsModelItem(name(), this);
}

bool VSettingsWidget::saveSettings(QString&)
{
    // A page with nothing to save counts as saved.
    return true;
}
