#ifndef CONNECTMATERIALTYPE_H
#define CONNECTMATERIALTYPE_H

#include "ui_connectmaterialtype.h"

#include <vsettingswidget.h>

#include <QMap>
#include <QString>

class Medium;
class SearchPlugin;

// Which category of a search plug-in is searched for one material type: the
// plug-in's categories in a box, the choice stored in the plug-in's settings
// group under the material-type key.
class ConnectMaterialType : public VSettingsWidget, public Ui::ConnectMaterialType
{
    Q_OBJECT
public:
    ConnectMaterialType(Medium* medium, SearchPlugin* plugin, QWidget* parent = nullptr,
                        Qt::WindowFlags f = Qt::WindowFlags());
    explicit ConnectMaterialType(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    void setPlugins(Medium* medium, SearchPlugin* plugin);
    void setPlugins(QString materialType, SearchPlugin* plugin);
    // Selects the stored category; true when one is stored and the box shows it.
    bool loadSettings();
    // The key of the category the box shows, empty when none.
    QString category();

public slots:
    bool saveSettings(QString& error) override;

private:
    bool selectStored();

    QString m_materialType;
    SearchPlugin* m_plugin = nullptr;
    QMap<QString, QString> m_categories;
};

#endif
