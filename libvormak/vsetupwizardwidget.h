#ifndef VSETUPWIZARDWIDGET_H
#define VSETUPWIZARDWIDGET_H

#include "vsettingswidget.h"

#include <QPointer>

class VSetupWizardObject;

// A page of the set-up wizard. Without a group it serves as a settings page.
class LIBVORMAK_EXPORT VSetupWizardWidget : public VSettingsWidget
{
    Q_OBJECT
public:
    explicit VSetupWizardWidget(VSetupWizardObject* group, QWidget* parent = nullptr,
                                Qt::WindowFlags f = Qt::WindowFlags());

    VSetupWizardObject* group() const;

public slots:
    virtual bool finish();

private:
    QPointer<VSetupWizardObject> m_group;
};

#endif
