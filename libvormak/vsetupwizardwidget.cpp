#include "vsetupwizardwidget.h"
#include "vsetupwizardobject.h"

VSetupWizardWidget::VSetupWizardWidget(VSetupWizardObject* group, QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
    , m_group(group)
{
}

VSetupWizardObject* VSetupWizardWidget::group() const
{
    return m_group.data();
}

bool VSetupWizardWidget::finish()
{
    QString e;
    const bool ok = saveSettings(e);
    // The wizard keeps the page; the user needs to see why.
    if (!ok && !e.isEmpty())
        emit error(e);
    return ok;
}
