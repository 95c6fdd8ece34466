#ifndef VUPDATENOTICESETTINGS_H
#define VUPDATENOTICESETTINGS_H

#include "vsettingswidget.h"

class QCheckBox;
class QLineEdit;

// Whether the update notice shows at start, and the address it points at.
class LIBVORMAK_EXPORT VUpdateNoticeSettings : public VSettingsWidget
{
    Q_OBJECT
public:
    explicit VUpdateNoticeSettings(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

public slots:
    bool saveSettings(QString& error) override;

private:
    QCheckBox* m_enabled;
    QLineEdit* m_address;
};

#endif
