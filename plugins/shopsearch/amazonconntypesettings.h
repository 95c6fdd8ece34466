#ifndef AMAZONCONNTYPESETTINGS_H
#define AMAZONCONNTYPESETTINGS_H

#include "ui_amazonconntypesettings.h"

#include <vsettingswidget.h>

#include <QList>

class ConnectMaterialType;
class MediaPlugin;
class SearchPlugin;

// The "Type Connections" page of the shop's settings: any kind of the
// installed media-type plug-ins gets the category searched for it.
class AmazonConnTypeSettings : public VSettingsWidget, public Ui::AmazonConnTypeSettings
{
    Q_OBJECT
public:
    explicit AmazonConnTypeSettings(SearchPlugin* plugin, QWidget* parent = nullptr,
                                    Qt::WindowFlags f = Qt::WindowFlags());

public slots:
    bool saveSettings(QString& error) override;

private slots:
    void showConnType();

private:
    QList<MediaPlugin*> m_mediaPlugins;
    SearchPlugin* m_plugin = nullptr;
    ConnectMaterialType* m_connect = nullptr;
};

#endif
