#ifndef VDBSETTINGS_H
#define VDBSETTINGS_H

#include "vsetupwizardwidget.h"

#include <QStringList>

class QComboBox;
class QLineEdit;
class QSpinBox;

// The login to the database server: a wizard page, and a settings tab when it
// has no group. Saving stores the values, applies them to the default
// connection and tests it.
class LIBVORMAK_EXPORT VDBSettings : public VSetupWizardWidget
{
    Q_OBJECT
public:
    VDBSettings(const QStringList& drivers, VSetupWizardObject* group, QWidget* parent = nullptr,
                Qt::WindowFlags f = Qt::WindowFlags());

    // Fills the fields from the default connection, else from the settings.
    void load();
    // Why the connection did not open before the page came up; told once,
    // when the page is shown next.
    void setConnectFailure(const QString& text);

public slots:
    bool saveSettings(QString& error) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_connectFailure;

    QComboBox* m_driver;
    QLineEdit* m_host;
    QSpinBox* m_port;
    QLineEdit* m_database;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QLineEdit* m_options;
};

#endif
