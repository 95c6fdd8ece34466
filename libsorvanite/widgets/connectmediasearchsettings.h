#ifndef CONNECTMEDIASEARCHSETTINGS_H
#define CONNECTMEDIASEARCHSETTINGS_H

#include "model/sorvanite_global.h"

#include <vsettingswidget.h>

#include <QList>

class ConnectMediaSearch;
class MediaPlugin;
class SearchPlugin;
class Ui_ConnectMediaSearchSettings;

// A settings page of a search plug-in: the user picks any kind of medium that
// the media-type plug-ins offer and edits its attribute mapping.
class LIBSORVANITE_EXPORT ConnectMediaSearchSettings : public VSettingsWidget
{
    Q_OBJECT
public:
    explicit ConnectMediaSearchSettings(SearchPlugin* search, QWidget* parent = nullptr,
                                        Qt::WindowFlags flags = Qt::WindowFlags());
    ~ConnectMediaSearchSettings() override;

public slots:
    bool saveSettings(QString& error) override;

private slots:
    void changeType();

private:
    ConnectMediaSearch* m_mapping = nullptr;
    // The process-wide instances: never deleted, never unloaded here.
    QList<MediaPlugin*> m_plugins;
    SearchPlugin* m_search;
    Ui_ConnectMediaSearchSettings* m_ui;
};

#endif
