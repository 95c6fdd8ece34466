/*
 * A settings page that pairs the attributes of a medium with those of a search plug-in. setPlugins
 * must come first: it fills both lists and then the table, from stored pairs or from equal keys.
 * An attribute that can be paired is shown either in its list or in a table row; assign moves a
 * pair into the table and remove moves it back. The views hold translated labels while the
 * settings hold keys, so assign and saveSettings translate between the two.
 */
#include "widgets/connectmediasearch.h"
#include "ui_connectmediasearch.h"

#include "model/mediaplugin.h"
#include "model/searchplugin.h"
#include "model/vpluginloader.h"

#include <vmodulelistwidgetitem.h>

#include <QListWidgetItem>
#include <QSettings>
#include <QTableWidgetItem>

#include <memory>

ConnectMediaSearch::ConnectMediaSearch(QWidget* parent, Qt::WindowFlags flags)
    : VSettingsWidget(parent, flags)
    , m_ui(new Ui_ConnectMediaSearch)
{
    m_ui->setupUi(this);
    setName(tr("Connect Media Attributes"));
    m_ui->connectionsView->setColumnCount(2);
    // assign has three overloads; the empty qOverload picks the one without arguments.
    connect(m_ui->assignButton, &QPushButton::clicked, this, qOverload<>(&ConnectMediaSearch::assign));
    connect(m_ui->removeButton, &QPushButton::clicked, this, &ConnectMediaSearch::remove);
    // The three views share one slot, which tells them apart by object name.
    connect(m_ui->mediaPluginAttrsView, &QAbstractItemView::clicked, this, &ConnectMediaSearch::indexChanged);
    connect(m_ui->searchPluginAttrsView, &QAbstractItemView::clicked, this, &ConnectMediaSearch::indexChanged);
    connect(m_ui->connectionsView, &QAbstractItemView::clicked, this, &ConnectMediaSearch::indexChanged);
}

ConnectMediaSearch::~ConnectMediaSearch()
{
    // Only a medium made through a plug-in is deleted here; one passed in stays the caller's.
    if (m_ownsMedium)
        delete m_medium;
    delete m_ui;
}

void ConnectMediaSearch::setPlugins(Medium* medium, SearchPlugin* search)
{
    if (!medium || !search)
        return;

    // A medium that has a type but no settings group is replaced by one a plug-in makes for that
    // type; if none does, the medium passed in is used.
    if (medium->group().isEmpty() && medium->type() != 0) {
        if (Medium* made = mediumOfKind(medium))
            takeMedium(made, true);
        else
            takeMedium(medium, false);
    } else {
        takeMedium(medium, false);
    }

    m_mediumGroup = m_medium->group();
    m_mediumName = m_medium->name();
    m_mediaAttrs = m_medium->supportedAttrs();
    QStringList mediaLabels = m_medium->supportedAttributesTrans();

    // Every medium has the generic attributes; only what a kind adds is mapped.
    const Medium plain(nullptr, nullptr);
    for (const ColKeyTrans& generic : plain.supportedAttrs()) {
        const int at = m_mediaAttrs.indexOf(generic);
        if (at < 0)
            continue;
        // A copy, because removeAll changes the list it is read from. Its label is the medium's
        // own, the one that stands in mediaLabels.
        const ColKeyTrans first = m_mediaAttrs.at(at);
        m_mediaAttrs.removeAll(generic);
        mediaLabels.removeAll(first.trans);
    }

    m_search = search;
    // Needs m_search and m_mediumGroup, so both are set before this call.
    loadSettings();

    m_ui->mediaPluginAttrsView->clear();
    m_ui->searchPluginAttrsView->clear();
    m_ui->connectionsView->setRowCount(0);
    m_ui->mediaPluginNameLabel->setText(m_mediumName);

    mediaLabels.sort(Qt::CaseSensitive);
    m_ui->mediaPluginAttrsView->addItems(mediaLabels);
    // Saved with the pairs, so that checkSettings can notice when the number of attributes has
    // changed.
    m_numMediaAttrs = m_mediaAttrs.size();

    const QString searchName = m_search->name();
    m_ui->searchPluginNameLabel->setText(searchName);
    m_searchGroup = m_search->settingsGroup();
    m_searchAttrs = m_search->supportedAttributes();
    QStringList searchLabels = m_searchAttrs.values();
    searchLabels.sort(Qt::CaseSensitive);
    m_ui->searchPluginAttrsView->addItems(searchLabels);
    m_numSearchAttrs = searchLabels.size();

    m_ui->connectionsView->setHorizontalHeaderLabels({ m_mediumName, searchName });

    // Stored pairs are used only if both lists have the same length and are not empty. Otherwise
    // attributes with the same key on both sides are paired, and a key without a partner is passed
    // over. Both lists must be filled by now, since assign looks the labels up in them.
    if (m_storedMediaAttrs.size() == m_storedSearchAttrs.size() && !m_storedMediaAttrs.isEmpty()) {
        for (int i = 0; i < m_storedMediaAttrs.size(); ++i)
            assign(m_storedMediaAttrs.at(i), m_storedSearchAttrs.at(i));
    } else {
        const QList<ColKeyTrans> attrs = m_mediaAttrs;
        for (const ColKeyTrans& attr : attrs)
            assign(attr.key, attr.key);
    }
}

// Returns a new medium that the caller owns, or null if no plug-in makes one. The folder is
// relative, so the result depends on the working directory; the load protocol is not needed and is
// dropped at once.
Medium* ConnectMediaSearch::mediumOfKind(Medium* medium)
{
    QList<VModuleListWidgetItem*> protocol;
    const QList<MediaPlugin*> plugins =
        VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    qDeleteAll(protocol);
    const QString typeName = medium->typeName();
    // A plug-in that claims the type but makes nothing leaves the choice to the next one.
    for (MediaPlugin* plugin : plugins) {
        if (!plugin->isSupportedMaterialType(typeName))
            continue;
        if (Medium* made = plugin->newMedium(typeName, nullptr))
            return made;
    }
    return nullptr;
}

void ConnectMediaSearch::takeMedium(Medium* medium, bool own)
{
    // Taking the same medium again must not delete it; only the ownership flag changes then.
    if (m_ownsMedium && m_medium != medium)
        delete m_medium;
    m_medium = medium;
    m_ownsMedium = own;
}

QString ConnectMediaSearch::group() const
{
    return QStringLiteral("mapping") + m_searchGroup + m_mediumGroup;
}

void ConnectMediaSearch::loadSettings()
{
    if (!m_medium || !m_search)
        return;
    QSettings settings;
    // Asks the plug-in for its group instead of calling group(), because setPlugins loads before
    // it sets m_searchGroup.
    settings.beginGroup(QStringLiteral("mapping") + m_search->settingsGroup() + m_mediumGroup);
    m_storedNumMediaAttrs = settings.value(QStringLiteral("numMediaAttrs"), 0).toInt();
    m_storedNumSearchAttrs = settings.value(QStringLiteral("numSearchAttrs"), 0).toInt();
    m_storedMediaAttrs = settings.value(QStringLiteral("mediaAttrs")).toStringList();
    m_storedSearchAttrs = settings.value(QStringLiteral("searchAttrs")).toStringList();
    settings.endGroup();
}

// Reads the settings afresh and accepts them only if the counts match, all stored keys are still
// known and the lists pair up. With nothing saved the counts read as 0, so a medium with
// attributes to map gives false.
bool ConnectMediaSearch::checkSettings()
{
    if (!m_medium || !m_search)
        return false;
    loadSettings();
    if (m_storedNumSearchAttrs != m_numSearchAttrs || m_storedNumMediaAttrs != m_numMediaAttrs)
        return false;
    const QStringList mediaKeys = m_medium->supportedAttributes();
    for (const QString& key : qAsConst(m_storedMediaAttrs)) {
        if (!mediaKeys.contains(key))
            return false;
    }
    const QMap<QString, QString> searchAttrs = m_search->supportedAttributes();
    for (const QString& key : qAsConst(m_storedSearchAttrs)) {
        if (!searchAttrs.contains(key))
            return false;
    }
    return m_storedMediaAttrs.size() == m_storedSearchAttrs.size();
}

bool ConnectMediaSearch::saveSettings(QString& error)
{
    Q_UNUSED(error)
    if (m_mediumGroup.isEmpty() || m_searchGroup.isEmpty())
        return false;

    // Both lists are complete before the settings are opened, so a missing cell returns false and
    // leaves the stored mapping as it was.
    QStringList mediaAttrs;
    QStringList searchAttrs;
    QTableWidget* table = m_ui->connectionsView;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* mediaCell = table->item(row, 0);
        if (!mediaCell)
            return false;
        for (const ColKeyTrans& attr : qAsConst(m_mediaAttrs)) {
            if (attr.trans == mediaCell->text())
                mediaAttrs << attr.key;
        }
        const QTableWidgetItem* searchCell = table->item(row, 1);
        if (!searchCell)
            return false;
        // Looks the key up by its label; an unknown label adds an empty string, so the list still
        // gets one entry per table row.
        searchAttrs << m_searchAttrs.key(searchCell->text(), QString());
    }

    QSettings settings;
    settings.beginGroup(group());
    settings.setValue(QStringLiteral("numMediaAttrs"), m_numMediaAttrs);
    settings.setValue(QStringLiteral("numSearchAttrs"), m_numSearchAttrs);
    settings.setValue(QStringLiteral("mediaAttrs"), mediaAttrs);
    settings.setValue(QStringLiteral("searchAttrs"), searchAttrs);
    settings.endGroup();
    return true;
}

void ConnectMediaSearch::assign()
{
    if (!m_mediaIndex.isValid() || !m_searchIndex.isValid())
        return;
    // item() returns null for a row outside the list, which the overload for items ignores.
    assign(m_ui->mediaPluginAttrsView->item(m_mediaIndex.row()),
           m_ui->searchPluginAttrsView->item(m_searchIndex.row()));
}

void ConnectMediaSearch::assign(QString mediaAttr, QString searchAttr)
{
    if (!m_medium)
        return;
    const QString mediaLabel = m_medium->attrs(mediaAttr, -1).trans;
    const QString searchLabel = m_searchAttrs.value(searchAttr);
    const QList<QListWidgetItem*> mediaItems =
        m_ui->mediaPluginAttrsView->findItems(mediaLabel, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const QList<QListWidgetItem*> searchItems =
        m_ui->searchPluginAttrsView->findItems(searchLabel, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Acts only on exactly one match per side. An attribute already paired has left its list, so a
    // second call for it finds nothing and changes nothing.
    if (mediaItems.size() == 1 && searchItems.size() == 1)
        assign(mediaItems.first(), searchItems.first());
}

void ConnectMediaSearch::assign(QListWidgetItem* mediaItem, QListWidgetItem* searchItem)
{
    if (!mediaItem || !searchItem)
        return;
    QTableWidget* table = m_ui->connectionsView;
    // With sorting on, setting the first cell could move the new row, and the second cell would
    // then land in another one.
    table->setSortingEnabled(false);
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(mediaItem->text()));
    table->setItem(row, 1, new QTableWidgetItem(searchItem->text()));
    table->setSortingEnabled(true);
    // Deleting an item also takes it out of its list; the table cells hold copies of the texts.
    delete searchItem;
    delete mediaItem;
}

void ConnectMediaSearch::remove()
{
    if (!m_connectionIndex.isValid())
        return;
    QTableWidget* table = m_ui->connectionsView;
    const int row = m_connectionIndex.row();
    const QTableWidgetItem* mediaCell = table->item(row, 0);
    if (!mediaCell)
        return;
    // The labels are copied into the lists before removeRow deletes the cells they come from. They
    // are added at the end, not in sorted order.
    m_ui->mediaPluginAttrsView->addItem(mediaCell->text());
    if (const QTableWidgetItem* searchCell = table->item(row, 1)) {
        m_ui->searchPluginAttrsView->addItem(searchCell->text());
        table->removeRow(row);
    }
}

void ConnectMediaSearch::indexChanged(const QModelIndex& index)
{
    // Without a sender the name is empty and no index changes. The names compared must stay those
    // of the form's views, or clicks would be ignored.
    const QString view = sender() ? sender()->objectName() : QString();
    if (view == QLatin1String("mediaPluginAttrsView"))
        m_mediaIndex = index;
    else if (view == QLatin1String("searchPluginAttrsView"))
        m_searchIndex = index;
    else if (view == QLatin1String("connectionsView"))
        m_connectionIndex = index;
}
