/*
 * Lets the user pick which category of a search plug-in serves one material type. setPlugins()
 * first turns a medium into its group key, then fills the box with the plug-in's categories and
 * selects the stored one. saveSettings() writes the key behind the shown text to the plug-in's
 * settings group, where selectStored() finds it again. Until a plug-in is set, loading and saving
 * both give false.
 */
#include "connectmaterialtype.h"

#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/searchplugin.h"
#include "model/vpluginloader.h"

#include <vmodulelistwidgetitem.h>

#include <QSettings>

#include <memory>

ConnectMaterialType::ConnectMaterialType(Medium* medium, SearchPlugin* plugin, QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
{
    setupUi(this);
    setPlugins(medium, plugin);
}

ConnectMaterialType::ConnectMaterialType(QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
{
    setupUi(this);
    // The QString argument picks the key overload; with a null plug-in it returns before touching
    // the box.
    setPlugins(QString(), nullptr);
}

void ConnectMaterialType::setPlugins(Medium* medium, SearchPlugin* plugin)
{
    // Keeps whatever plug-in and type were set before; straight after construction that is none.
    if (!medium)
        return;
    QString key = medium->group();
    if (key.isEmpty() && medium->type() != 0) {
        // A plain medium knows only its type name; the plug-in that owns the
        // type tells the group through a prototype of its model's kind.
        QList<VModuleListWidgetItem*> protocol;
        const QList<MediaPlugin*> plugins =
            VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
        // The list entries are not shown anywhere here, so they are freed at once.
        qDeleteAll(protocol);
        const QString typeName = medium->typeName();
        for (MediaPlugin* mediaPlugin : plugins) {
            if (!mediaPlugin->supportedMaterialTypes().contains(typeName))
                continue;
            // The model is declared outside the inner block so that it outlives the prototype it
            // made.
            std::unique_ptr<MediaModel> model(mediaPlugin->newModel(typeName, nullptr));
            if (model) {
                std::unique_ptr<Medium> prototype(model->newMedium());
                if (prototype)
                    key = prototype->group();
            }
            // The first plug-in that supports the type decides; if it yields no prototype, the key
            // stays empty and saveSettings() will refuse it.
            break;
        }
    }
    setPlugins(key, plugin);
}

void ConnectMaterialType::setPlugins(QString materialType, SearchPlugin* plugin)
{
    m_plugin = plugin;
    if (!m_plugin)
        return;
    m_materialType = materialType;
    typeEdit->clear();
    typeLabel->setText(tr("Please select a category of %1, which should be searched for material type %2:")
                           .arg(m_plugin->name(), m_materialType));
    m_categories = m_plugin->supportedCategories();
    typeEdit->addItems(m_categories.values());
    selectStored();
}

bool ConnectMaterialType::selectStored()
{
    // Without a material type there is nothing stored to read.
    QString stored;
    if (!m_materialType.isEmpty()) {
        QSettings settings;
        settings.beginGroup(m_plugin->settingsGroup());
        stored = settings.value(m_materialType, QString()).toString();
        settings.endGroup();
    }
    // The settings hold a category key while the box holds texts, so the key is mapped first. A
    // missing text gives -1, which clears the selection.
    const int index = typeEdit->findText(m_categories.value(stored), Qt::MatchExactly | Qt::MatchCaseSensitive);
    typeEdit->setCurrentIndex(index);
    return index != -1;
}

bool ConnectMaterialType::loadSettings()
{
    if (!m_plugin || m_materialType.isEmpty())
        return false;
    return selectStored();
}

bool ConnectMaterialType::saveSettings(QString& error)
{
    if (!m_plugin) {
        error.append(tr("No search plugin given"));
        return false;
    }
    if (m_materialType.isEmpty()) {
        error.append(tr("Medium has empty group"));
        return false;
    }
    QSettings settings;
    settings.beginGroup(m_plugin->settingsGroup());
    settings.setValue(m_materialType, category());
    settings.endGroup();
    return true;
}

QString ConnectMaterialType::category()
{
    const QString shown = typeEdit->currentText();
    // The map runs from key to text, so the way back is a search; if two keys share a text, the
    // first in key order is returned.
    for (auto it = m_categories.constBegin(); it != m_categories.constEnd(); ++it) {
        if (it.value() == shown)
            return it.key();
    }
    return QString();
}
