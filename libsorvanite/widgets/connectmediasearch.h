#ifndef CONNECTMEDIASEARCH_H
#define CONNECTMEDIASEARCH_H

#include "model/medium.h"

#include <vsettingswidget.h>

#include <QMap>
#include <QModelIndex>
#include <QStringList>

class QListWidgetItem;
class SearchPlugin;
class Ui_ConnectMediaSearch;

// Pairs the attributes that a media-type plug-in adds to one kind of medium
// with the attributes of one search plug-in. The pairs are kept in the group
// "mapping" + search group + medium group, of which this widget is the only
// writer; the dialog and the settings page are its public face.
class ConnectMediaSearch : public VSettingsWidget
{
    Q_OBJECT
public:
    explicit ConnectMediaSearch(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ConnectMediaSearch() override;

    void setPlugins(Medium* medium, SearchPlugin* search);
    void loadSettings();
    bool checkSettings();

public slots:
    bool saveSettings(QString& error) override;

private slots:
    void assign();
    void assign(QString mediaAttr, QString searchAttr);
    void assign(QListWidgetItem* mediaItem, QListWidgetItem* searchItem);
    void remove();
    void indexChanged(const QModelIndex& index);

private:
    // A plain medium that only carries a material type is replaced by one of
    // its kind, made by the first media-type plug-in of "./plugins" that can.
    Medium* mediumOfKind(Medium* medium);
    void takeMedium(Medium* medium, bool own);
    QString group() const;

    Medium* m_medium = nullptr;
    bool m_ownsMedium = false;
    SearchPlugin* m_search = nullptr;
    QString m_mediumGroup;
    QString m_mediumName;
    QString m_searchGroup;
    QList<ColKeyTrans> m_mediaAttrs;
    QMap<QString, QString> m_searchAttrs;
    int m_numMediaAttrs = 0;
    int m_numSearchAttrs = 0;
    int m_storedNumMediaAttrs = 0;
    int m_storedNumSearchAttrs = 0;
    QStringList m_storedMediaAttrs;
    QStringList m_storedSearchAttrs;
    QModelIndex m_mediaIndex;
    QModelIndex m_searchIndex;
    QModelIndex m_connectionIndex;
    Ui_ConnectMediaSearch* m_ui;
};

#endif
