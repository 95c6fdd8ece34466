#ifndef AMAZONSETTINGS_H
#define AMAZONSETTINGS_H

#include <vsettingswidget.h>

class QTabWidget;
class SearchPlugin;

// The shop's entry in the settings dialog: its pages as tabs, saved together.
class AmazonSettings : public VSettingsWidget
{
    Q_OBJECT
public:
    explicit AmazonSettings(SearchPlugin* plugin, QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~AmazonSettings() override;

public slots:
    // Every page saves, also after one has failed; true only when all did.
    bool saveSettings(QString& error) override;

private:
    QTabWidget* m_tabs;
};

#endif
