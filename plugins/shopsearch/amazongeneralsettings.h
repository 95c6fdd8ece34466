#ifndef AMAZONGENERALSETTINGS_H
#define AMAZONGENERALSETTINGS_H

#include <vsetupwizardwidget.h>

#include <QMap>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLineEdit;
class QSpinBox;

// The shop's general settings: access key and secret, the country of the
// shop, pages per search, logging and which offers may be bought. Serves as
// a tab of the shop's settings and as the page of its set-up step.
class AmazonGeneralSettings : public VSetupWizardWidget
{
    Q_OBJECT
public:
    explicit AmazonGeneralSettings(VSetupWizardObject* group, QWidget* parent = nullptr,
                                   Qt::WindowFlags f = Qt::WindowFlags());

    // The State the page shows when none is stored, from the default locale;
    // it may name no State of the shop (C gives "C").
    static QString defaultState();
    // The State current on the page, empty when none is.
    QString state() const;

public slots:
    bool saveSettings(QString& error) override;

private:
    void loadSettings();

    QGridLayout* m_layout;
    QLineEdit* m_tokenEdit;
    QLineEdit* m_secretEdit;
    QComboBox* m_localeEdit;
    QComboBox* m_buyingModeEdit;
    QSpinBox* m_maxPagesEdit;
    QDoubleSpinBox* m_ratingEdit;
    QCheckBox* m_showLogsEdit;
    QMap<int, QString> m_buyingModes;
};

#endif
