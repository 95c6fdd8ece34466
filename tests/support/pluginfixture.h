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
#include <vsqldatabase.h>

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

}

#endif
