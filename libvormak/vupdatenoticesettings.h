#ifndef VUPDATENOTICESETTINGS_H
#define VUPDATENOTICESETTINGS_H

#include "vsettingswidget.h"

namespace Ui { class VUpdateNoticeSettings; }

// Whether the update notice shows at start, and the address it points at.
class LIBVORMAK_EXPORT VUpdateNoticeSettings : public VSettingsWidget
{
    Q_OBJECT
public:
    explicit VUpdateNoticeSettings(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~VUpdateNoticeSettings() override;

public slots:
    bool saveSettings(QString& error) override;

private:
    Ui::VUpdateNoticeSettings* ui;
};

#endif
