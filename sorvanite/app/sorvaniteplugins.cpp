// The part's plug-ins: scanning, classifying, starting, unloading, their
// overview, and what they add to the set-up wizard and the settings tree.

#include "app/sorvanite.h"

#include "part/dbinit.h"
#include "part/settingsgeneral.h"
#include "part/setupuser.h"
#include "min/minvalidator.h"
#include "model/mediaplugin.h"
#include "model/searchplugin.h"
#include "model/vpluginloader.h"

#include <vfileservice.h>
#include <vmodulelistwidgetitem.h>
#include <vmodulestatedialog.h>
#include <vsettingsmodelitem.h>
#include <vsetupwizarddb.h>

#include <QPointer>

namespace {
// Relative to the working directory, like the other directories of the part.
const QString PluginDirectory = QStringLiteral(".") + QStringLiteral("/plugins");
}

// The first match wins, and null means that no row bears the name.
VModuleListWidgetItem* Sorvanite::rowNamed(const QString& name) const
{
    for (VModuleListWidgetItem* row : pluginItems) {
        if (row && row->name() == name)
            return row;
    }
    return nullptr;
}

// Scans the directory, starts what was found and reports the files that gave no plug-in. A plug-in
// that does not start does not hold up those after it.
bool Sorvanite::loadPlugins()
{
    // The loader appends its rows to pluginItems, so the old size marks where the new ones begin.
    // With 3 rows before and 5 after the scan, mid(3) yields the last two, and earlier failures
    // are not reported again.
    const int known = pluginItems.size();
    const QList<SorvanitePlugin*> found = VPluginLoader<SorvanitePlugin>::loadPlugins(PluginDirectory, pluginItems);
    // Taken before the plug-ins start: one that does not start is told apart.
    QStringList refused;
    for (const VModuleListWidgetItem* row : pluginItems.mid(known)) {
        if (row && !row->status())
            refused << row->file();
    }
    for (SorvanitePlugin* plugin : found)
        loadPlugin(plugin, false);
    warnRefusedFiles(refused);
    return false;
}

void Sorvanite::warnRefusedFiles(const QStringList& files)
{
    // Named where the user sees it at start, not only in red among the
    // plug-ins.
    if (files.isEmpty())
        return;
    emit warning(tr("These plug-in files could not be loaded:\n%1\nDetails at Help->About Plugins.")
                     .arg(files.join(QLatin1Char('\n'))));
}

// Sorts the instance into its list, connects it and starts it. False covers null, an instance
// already listed, one of neither kind and one that fails to start; the last stays in its list,
// where unloadPlugins still finds it.
bool Sorvanite::loadPlugin(SorvanitePlugin* plugin, bool emitSetupWizard)
{
    if (!plugin)
        return false;
    // A file loaded again gives the instance that is already running.
    for (MediaPlugin* listed : qAsConst(mediaPlugins)) {
        if (static_cast<SorvanitePlugin*>(listed) == plugin)
            return false;
    }
    for (SearchPlugin* listed : qAsConst(searchPlugins)) {
        if (static_cast<SorvanitePlugin*>(listed) == plugin)
            return false;
    }

    // The search type is tested first, so a plug-in that answers to both types is listed once, as
    // a search plug-in. unloadPlugin depends on this choice.
    if (auto* search = qobject_cast<SearchPlugin*>(plugin)) {
        searchPlugins.append(search);
    } else if (auto* media = qobject_cast<MediaPlugin*>(plugin)) {
        mediaPlugins.append(media);
    } else {
        return false;
    }

    // Connected before initiate, so that messages and menu entries from the start itself are
    // forwarded.
    connectByPass(this, plugin);
    if (plugin->initiate()) {
        if (emitSetupWizard)
            emit showSetupWizard();
        return true;
    }

    // Marks the row as failed so that the plug-in overview shows the reason. Without a row of that
    // name only the message below is sent.
    if (VModuleListWidgetItem* row = rowNamed(plugin->name())) {
        row->setStatus(false);
        row->setErrorMessage(tr("Cannot initiate module\n %1").arg(row->file()));
    }
    emit information(tr("Could not load %1! Details at Help->Plugins").arg(plugin->name()));
    return false;
}

bool Sorvanite::loadPlugin(SorvanitePlugin* plugin)
{
    return loadPlugin(plugin, false);
}

// A file that yields no instance gives null here, which the instance overload turns into false.
bool Sorvanite::loadPlugin(VModuleListWidgetItem* plugin, bool emitSetupWizard)
{
    if (!plugin)
        return false;
    // No protocol row for this load: the row exists already.
    SorvanitePlugin* instance = VPluginLoader<SorvanitePlugin>::doLoadPlugin(plugin->file(), nullptr);
    return loadPlugin(instance, emitSetupWizard);
}

bool Sorvanite::loadPlugin(VModuleListWidgetItem* plugin)
{
    return loadPlugin(plugin, false);
}

// Takes the plug-in through unload, out of its list, and then deletes it together with its row. An
// object of neither type is left untouched.
bool Sorvanite::unloadPlugin(QObject* plugin)
{
    if (!plugin)
        return false;

    // The list a plug-in was put in decides first: one answering both ids
    // was listed as a search plug-in and must leave that list.
    auto* media = qobject_cast<MediaPlugin*>(plugin);
    auto* search = qobject_cast<SearchPlugin*>(plugin);
    // For a plug-in of both types that sits in searchPlugins, media is not null but mediaPlugins
    // does not contain it, so this is true and the search branch runs. For a plain media plug-in
    // search is null and the media branch runs.
    const bool asSearch = search && searchPlugins.contains(search) && !(media && mediaPlugins.contains(media));
    SorvanitePlugin* instance = nullptr;
    if (media && !asSearch) {
        instance = media;
        media->unload();
        mediaPlugins.removeAll(media);
    } else if (search) {
        instance = search;
        search->unload();
        searchPlugins.removeAll(search);
    } else {
        return false;
    }

    // The name has to be read while the instance still exists, so the row is dealt with before the
    // delete. It leaves pluginItems first, so the list holds no dangling pointer.
    if (VModuleListWidgetItem* row = rowNamed(instance->name())) {
        pluginItems.removeAll(row);
        delete row;
    }
    // The library stays loaded; a later scan makes a new instance.
    delete instance;
    return true;
}

bool Sorvanite::unloadPlugin(VModuleListWidgetItem* plugin)
{
    if (!plugin)
        return false;
    // Copied, because the call below can delete the row this name comes from.
    const QString name = plugin->name();
    for (MediaPlugin* media : qAsConst(mediaPlugins)) {
        // Returning straight away matters: unloadPlugin changes the list being walked, so the loop
        // must not go on.
        if (media->name() == name)
            return unloadPlugin(static_cast<QObject*>(media));
    }
    for (SearchPlugin* search : qAsConst(searchPlugins)) {
        if (search->name() == name)
            return unloadPlugin(static_cast<QObject*>(search));
    }
    return false;
}

// True if every plug-in could be unloaded, and also if there was none.
bool Sorvanite::unloadPlugins()
{
    bool all = true;
    // Loops over a copy, since unloadPlugin removes entries from the member list. The search list
    // is treated the same way.
    const QList<MediaPlugin*> media = mediaPlugins;
    for (MediaPlugin* plugin : media)
        all = unloadPlugin(static_cast<QObject*>(plugin)) && all;
    const QList<SearchPlugin*> search = searchPlugins;
    for (SearchPlugin* plugin : search)
        all = unloadPlugin(static_cast<QObject*>(plugin)) && all;
    return all;
}

// The scan waits until all plug-ins are gone; if one cannot be unloaded, the directory is not read
// again.
bool Sorvanite::reloadPlugins()
{
    if (!unloadPlugins())
        return false;
    return loadPlugins();
}

void Sorvanite::helpAboutPlugins()
{
    // The pointer is guarded for the same reason as in runModal: the dialog may vanish during
    // exec.
    QPointer<VModuleStateDialog> dialog = new VModuleStateDialog(nullptr, Qt::WindowFlags());
    connectByPass(this, dialog);
    dialog->setTarget(this);
    dialog->addModuleState(pluginItems, tr("Media- and Searchplugins"), 3);
    // Must live until exec returns, because the dialog shows the rows that its loadProtocol hands
    // over.
    auto* validator = new MINValidator(nullptr);
    dialog->addModuleState(validator->loadProtocol(), tr("MIN Validators"), 0);
    dialog->exec();
    delete validator;
    delete dialog.data();
}

// Orders the steps as database, user, media plug-ins, search plug-ins. Each call builds new
// database and user steps from the current connection values.
QList<VSetupWizardObject*> Sorvanite::setupWizardObjects()
{
    QList<VSetupWizardObject*> steps;
    auto* schema = new DBInit(this, user, host, database, driver, password);
    steps.append(new VSetupWizardDB(tr("Configure and Update Database of %1").arg(name()), schema,
                                    SettingsGeneral::sqlDrivers(), this));
    steps.append(new SetupUser(this));
    for (MediaPlugin* plugin : qAsConst(mediaPlugins)) {
        // A plug-in without a step of its own returns null and is passed over.
        if (VSetupWizardObject* step = plugin->wizardObject())
            steps.append(step);
    }
    for (SearchPlugin* plugin : qAsConst(searchPlugins)) {
        if (VSetupWizardObject* step = plugin->wizardObject())
            steps.append(step);
    }
    return steps;
}

// Builds a new tree with the general page at the root and one child each for the file service and
// the plug-ins that offer settings.
VSettingsModelItem* Sorvanite::settingsModelItem()
{
    auto* root = new VSettingsModelItem(name(), nullptr, nullptr);
    root->addWidget(new SettingsGeneral(nullptr));
    // Skips null, so callers can pass the result of settingsModelItem unchecked.
    auto addNode = [root](VSettingsModelItem* node) {
        if (node)
            root->addChild(node);
    };
    addNode(VFileService::settings());
    for (MediaPlugin* plugin : qAsConst(mediaPlugins))
        addNode(plugin->settingsModelItem());
    for (SearchPlugin* plugin : qAsConst(searchPlugins))
        addNode(plugin->settingsModelItem());
    return root;
}
