/*
 * Fills a box with the translated names of the material types that the media plug-ins support, and
 * shows the category editor for the one selected. The constructor loads the plug-ins and calls
 * showConnType once; after that a change of the box's index runs it. Each run first saves what the
 * editor holds, then looks for the plug-in behind the shown name and hands the group of its medium
 * to the editor.
 */
#include "amazonconntypesettings.h"
#include "connectmaterialtype.h"

#include "model/mediamodel.h"
#include "model/mediaplugin.h"
#include "model/medium.h"
#include "model/vpluginloader.h"

#include <vmodulelistwidgetitem.h>
#include <vobject.h>

#include <memory>

AmazonConnTypeSettings::AmazonConnTypeSettings(SearchPlugin* plugin, QWidget* parent, Qt::WindowFlags f)
    : VSettingsWidget(parent, f)
    , m_plugin(plugin)
{
    setName(tr("Type Connections"));
    // Without a search plug-in m_connect stays null, which saveSettings tests before it uses it.
    if (!m_plugin)
        return;

    setupUi(this);
    m_connect = connectMaterialType;
    VObject::connectByPass(this, m_connect);

    QList<VModuleListWidgetItem*> protocol;
    m_mediaPlugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    qDeleteAll(protocol);

    QStringList names;
    for (MediaPlugin* mediaPlugin : qAsConst(m_mediaPlugins)) {
        for (const QString& key : mediaPlugin->supportedMaterialTypes()) {
            const QStringList texts = mediaPlugin->translateMaterialType(key);
            if (texts.size() == 2 && !texts.first().isEmpty())
                names.append(texts.first());
        }
    }
    names.sort(Qt::CaseSensitive);
    typeEdit->addItems(names);

    // Connected only after the names are in: the first item added to an empty box already changes
    // its index from -1 to 0.
    connect(typeEdit, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AmazonConnTypeSettings::showConnType);
    showConnType();
}

bool AmazonConnTypeSettings::saveSettings(QString& error)
{
    if (!m_connect) {
        error.append(tr("No search plugin given"));
        return false;
    }
    return m_connect->saveSettings(error);
}

void AmazonConnTypeSettings::showConnType()
{
    if (!m_plugin)
        return;

    // The category shown for the type selected before is kept at once, so
    // switching types loses no choice.
    QString scratch;
    m_connect->saveSettings(scratch);

    const QString shown = typeEdit->currentText();
    for (MediaPlugin* mediaPlugin : qAsConst(m_mediaPlugins)) {
        // The box holds translated names only, so each plug-in is asked to turn the text back into
        // a key, and one that does not support that key is passed over.
        const QString key = mediaPlugin->untranslateMaterialType(shown);
        if (key.isEmpty() || !mediaPlugin->supportedMaterialTypes().contains(key))
            continue;
        std::unique_ptr<MediaModel> model(mediaPlugin->newModel(key, nullptr));
        if (!model)
            continue;
        // The medium is made only to ask for its group. Declared after the model, it is deleted
        // before it.
        std::unique_ptr<Medium> prototype(model->newMedium());
        if (prototype)
            m_connect->setPlugins(prototype->group(), m_plugin);
    }
}
