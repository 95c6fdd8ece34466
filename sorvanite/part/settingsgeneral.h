#ifndef SETTINGSGENERAL_H
#define SETTINGSGENERAL_H

#include <vsettingswidget.h>

#include <QSettings>
#include <QStringList>

class SetupUserWidget;
class VDBSettings;
namespace Ui {
class SettingsGeneral;
}

// The part's "General" settings page: display options, the consent to the
// manufacturer-server exchange, the price bounds for used offers, and as
// further tabs the database login and the user's own row.
class SettingsGeneral : public VSettingsWidget
{
    Q_OBJECT

public:
    explicit SettingsGeneral(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~SettingsGeneral() override;

    // The database drivers offered to the user: every installed one but the
    // SQLite drivers.
    static QStringList sqlDrivers();

protected:
    void changeEvent(QEvent* event) override;

public slots:
    bool saveSettings(QString& error) override;

signals:
    void ready();

private slots:
    void loadSettings();
    void sendMINRangesChanged();

private:
    void setConsentToolTip();

    QSettings settings;
    Ui::SettingsGeneral* ui = nullptr;
    VDBSettings* dbSettings = nullptr;
    SetupUserWidget* userPage = nullptr;
    // An absent consent key makes the other parts ask the user; it is
    // written only after the user touched the box.
    bool consentTouched = false;
};

#endif
