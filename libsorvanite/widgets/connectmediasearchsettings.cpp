/*
 * Offers the material types of the loaded media plug-ins in a combo box and edits the attribute
 * mapping of the chosen one in an embedded widget. The constructor fills the combo box with
 * translated names, and changeType() turns the chosen name back into a plug-in's key, makes a
 * medium of that kind and hands it to the widget with the search plug-in. Changing the type saves
 * first, so pairs may be written before saveSettings() is called on the page.
 */
#include "widgets/connectmediasearchsettings.h"
#include "ui_connectmediasearchsettings.h"

#include "model/mediaplugin.h"
#include "model/vpluginloader.h"
#include "widgets/connectmediasearch.h"

#include <vmodulelistwidgetitem.h>
#include <vobject.h>

ConnectMediaSearchSettings::ConnectMediaSearchSettings(SearchPlugin* search, QWidget* parent,
                                                       Qt::WindowFlags flags)
    : VSettingsWidget(parent, flags)
    , m_search(search)
    , m_ui(new Ui_ConnectMediaSearchSettings)
{
    setName(tr("Connect Media Attributes"));
    m_ui->setupUi(this);
    m_mapping = m_ui->connectMediaSearch;
    VObject::connectByPass(this, m_mapping);

    QList<VModuleListWidgetItem*> protocol;
    m_plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    // The loader's report items are not shown here, and the list does not delete them itself.
    qDeleteAll(protocol);

    QStringList names;
    for (MediaPlugin* plugin : qAsConst(m_plugins)) {
        for (const QString& key : plugin->supportedMaterialTypes()) {
            const QStringList translated = plugin->translateMaterialType(key);
            if (translated.size() == 2 && !translated.first().isEmpty())
                names << translated.first();
        }
    }
    names.sort(Qt::CaseSensitive);
    m_ui->typeEdit->addItems(names);

    connect(m_ui->typeEdit, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ConnectMediaSearchSettings::changeType);
    // The items were added before the connection was made, so the first type needs this explicit
    // call.
    changeType();
}

ConnectMediaSearchSettings::~ConnectMediaSearchSettings()
{
    delete m_ui;
}

bool ConnectMediaSearchSettings::saveSettings(QString& error)
{
    if (!m_mapping)
        return false;
    return m_mapping->saveSettings(error);
}

void ConnectMediaSearchSettings::changeType()
{
    if (!m_search || !m_mapping)
        return;
    // The kind shown until now keeps its pairs.
    QString ignored;
    m_mapping->saveSettings(ignored);

    const QString shown = m_ui->typeEdit->currentText();
    for (MediaPlugin* plugin : qAsConst(m_plugins)) {
        const QString key = plugin->untranslateMaterialType(shown);
        if (plugin->isSupportedMaterialType(key))
            m_mapping->setPlugins(plugin->newMedium(key, nullptr), m_search);
    }
}
