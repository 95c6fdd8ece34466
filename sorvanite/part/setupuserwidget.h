#ifndef SETUPUSERWIDGET_H
#define SETUPUSERWIDGET_H

#include <vsetupwizardwidget.h>

class EditUserDetailsWidget;

// The page of the login's own user row: the wizard's user step, and without
// a group the user tab of the general settings.
class SetupUserWidget : public VSetupWizardWidget
{
    Q_OBJECT

public:
    SetupUserWidget(VSetupWizardObject* group, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~SetupUserWidget() override;

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    bool saveSettings(QString& error) override;
    bool finish() override;

private:
    EditUserDetailsWidget* editor = nullptr;
};

#endif
