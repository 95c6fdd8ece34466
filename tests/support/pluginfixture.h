#ifndef PLUGINFIXTURE_H
#define PLUGINFIXTURE_H

// The pieces a test of a media-type plug-in stands on: a settings sandbox, a
// runtime tree whose "./plugins" holds the built plug-in file, a database
// with the core schema and the plug-in's own, and the logged-in user. For
// test executables that link the core and its schema part.

#include <catalogue.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include "model/mediaplugin.h"
#include <vmodulelistwidgetitem.h>
#include "model/vpluginloader.h"
#include <testpaths.h>
#include <vsqldatabase.h>

#include <QStringList>

#include <memory>

namespace SorvTest {

class PluginFixture
{
public:
    std::unique_ptr<SettingsSandbox> settings;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RuntimeTree> tree;
    std::unique_ptr<RuntimeTree::ChdirScope> chdir;
    MediaPlugin* plugin = nullptr;

    // A runtime tree holding the plug-in file, made the working folder.
    bool enterTree(const QString& pluginFile, QString& error)
    {
        tree = std::make_unique<RuntimeTree>();
        if (!tree->isValid() || tree->addPlugin(pluginFile).isEmpty()) {
            error = QStringLiteral("No runtime tree with ") + pluginFile;
            return false;
        }
        chdir = std::make_unique<RuntimeTree::ChdirScope>(*tree);
        if (!chdir->isValid()) {
            error = QStringLiteral("Cannot enter the runtime tree");
            return false;
        }
        return true;
    }

    // An empty database, configured as the default connection, with the
    // core schema.
    bool createCoreDatabase(const QString& tag, QString& error)
    {
        db = std::make_unique<TestDatabase>(tag);
        return createCatalogue(*db, error);
    }

    // The media plug-ins of "./plugins", which holds exactly one.
    bool loadPlugin(QString& error)
    {
        QList<VModuleListWidgetItem*> protocol;
        const QList<MediaPlugin*> plugins =
            VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
        qDeleteAll(protocol);
        if (plugins.size() != 1) {
            error = QStringLiteral("%1 media plug-ins loaded, one expected").arg(plugins.size());
            return false;
        }
        plugin = plugins.first();
        return true;
    }

    // The plug-in's schema as its set-up wizard applies it.
    bool applyPluginSchema(QString& error) const
    {
        return SorvTest::applyPluginSchema(plugin, error);
    }

    // The default connection's login as user `id`, "Me".
    bool addLoggedInUser(unsigned id) const
    {
        return db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) VALUES"
                                       " (%1, 'Me', 'I', '%2', '')")
                            .arg(id)
                            .arg(VSqlDatabase::database().userName()));
    }

    void tearDown()
    {
        chdir.reset();
        tree.reset();
        VSqlDatabase::database().close();
        db.reset();
        settings.reset();
    }
};

// Several media-type plug-ins side by side, as the program loads them: their
// built files in one runtime tree made the working folder, and a database
// with the core schema and then each plug-in's own, in the set-up wizard's
// order.
class PluginsFixture
{
public:
    std::unique_ptr<SettingsSandbox> settings;
    std::unique_ptr<RuntimeTree> tree;
    std::unique_ptr<RuntimeTree::ChdirScope> chdir;
    std::unique_ptr<TestDatabase> db;
    QList<MediaPlugin*> plugins;

    // `files` name plug-in files of the runtime tree's "plugins" folder.
    bool setUp(const QStringList& files, const QString& tag, QString& error)
    {
        settings = std::make_unique<SettingsSandbox>();
        tree = std::make_unique<RuntimeTree>();
        if (!tree->isValid()) {
            error = QStringLiteral("No runtime tree");
            return false;
        }
        for (const QString& file : files) {
            if (tree->addPlugin(runtimePath("/plugins/") + file).isEmpty()) {
                error = QStringLiteral("No plug-in ") + file + QStringLiteral(" in the runtime tree");
                return false;
            }
        }
        chdir = std::make_unique<RuntimeTree::ChdirScope>(*tree);
        if (!chdir->isValid()) {
            error = QStringLiteral("Cannot enter the runtime tree");
            return false;
        }
        db = std::make_unique<TestDatabase>(tag);
        if (!createCatalogue(*db, error))
            return false;
        QList<VModuleListWidgetItem*> protocol;
        plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
        qDeleteAll(protocol);
        if (plugins.size() != files.size()) {
            error = QStringLiteral("%1 media plug-ins loaded, %2 expected").arg(plugins.size()).arg(files.size());
            return false;
        }
        for (MediaPlugin* each : qAsConst(plugins)) {
            if (!SorvTest::applyPluginSchema(each, error))
                return false;
        }
        return true;
    }

    // The loaded plug-in that supports a material type, or none.
    MediaPlugin* plugin(const QString& type) const
    {
        for (MediaPlugin* candidate : plugins) {
            if (candidate->isSupportedMaterialType(type))
                return candidate;
        }
        return nullptr;
    }

    void tearDown()
    {
        VSqlDatabase::database().close();
        db.reset();
        chdir.reset();
        tree.reset();
        settings.reset();
    }
};

}

#endif
