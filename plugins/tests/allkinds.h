/*
 * Sets up and takes down the surroundings of a test that derives from the class below.
 * startAllKinds() works upwards, from server, settings, runtime tree and working directory to
 * database, schemas, plug-ins and seed rows, and stops at the first failure with the reason in
 * error. Later steps lean on earlier ones: the plug-ins load from a path relative to the tree, and
 * their schemas follow the core's. stopAllKinds() closes the connection first and stops the server
 * last; in between, plugin() picks from the loaded plug-ins.
 */
#ifndef SORVTEST_ALLKINDS_H
#define SORVTEST_ALLKINDS_H

// Every kind of medium on a server of the test's own, which the test may
// stop, freeze or restart: the three media plug-ins loaded from a runtime
// tree, the core's schema and theirs, the login's user, two genres and the
// manufacturers.

#include <catalogue.h>
#include <privateserver.h>
#include <runtimetree.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include "model/mediaplugin.h"
#include "model/vpluginloader.h"
#include "testpaths.h"
#include <vmodulelistwidgetitem.h>
#include <vsqldatabase.h>

#include <QSettings>
#include <QStringList>

#include <memory>

namespace SorvTest {

class AllKinds
{
protected:
    // False with error where a piece could not be made.
    bool startAllKinds(const QString& tag, unsigned me, const QStringList& manufacturers, QString& error)
    {
        if (!server.start(&error))
            return false;
        // The socket is taken from the started server and published before the database is
        // created.
        qputenv("SORVANITE_TEST_SOCKET", server.socket().toLocal8Bit());
        settings = std::make_unique<SettingsSandbox>();
        // The manufacturers editor asks nothing about the manufacturer server.
        QSettings().setValue(QStringLiteral("sendMINRanges"), false);
        tree = std::make_unique<RuntimeTree>();
        if (!tree->isValid())
            return fail(error, QStringLiteral("No runtime tree"));
        for (const char* file : { "libdiscs.so", "libfilms.so", "libvolumes.so" }) {
            if (tree->addPlugin(runtimePath("/plugins/") + QLatin1String(file)).isEmpty())
                return fail(error, QStringLiteral("No plug-in ") + QLatin1String(file));
        }
        // Has to come before the loading below, which looks in "./plugins".
        chdir = std::make_unique<RuntimeTree::ChdirScope>(*tree);
        if (!chdir->isValid())
            return fail(error, QStringLiteral("Cannot enter the runtime tree"));
        db = std::make_unique<TestDatabase>(tag);
        if (!db->create())
            return fail(error, QStringLiteral("No private database server: ") + db->error());
        if (!applyCoreSchema(error))
            return false;
        QList<VModuleListWidgetItem*> protocol;
        plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
        qDeleteAll(protocol);
        // The count shows whether one of the three files copied above failed to load.
        if (plugins.size() != 3)
            return fail(error, QStringLiteral("%1 media plug-ins loaded, three expected").arg(plugins.size()));
        for (MediaPlugin* each : qAsConst(plugins)) {
            if (!applyPluginSchema(each, error))
                return false;
        }
        // The row carries the login name of the current connection, which ties the id `me` to the
        // user the test runs as. The genres are inserted only if this succeeds.
        if (!db->exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email)"
                                     " VALUES (%1, 'Me', 'I', '%2', '')")
                          .arg(me)
                          .arg(VSqlDatabase::database().userName()),
                      &error)
            || !db->exec(QStringLiteral("INSERT INTO sorvanite_genres (id, name) VALUES (1, 'Drama'), (2, 'Jazz')"),
                         &error))
            return false;
        // fail() returns false, so the expression is true only when the manufacturers were stored.
        return seedManufacturers(*db, manufacturers) || fail(error, QStringLiteral("No manufacturers"));
    }

    void stopAllKinds()
    {
        VSqlDatabase::database().close();
        // Leaves the runtime tree before the tree itself is destroyed.
        chdir.reset();
        tree.reset();
        db.reset();
        settings.reset();
        server.stop();
    }

    // The plug-in of a material type.
    MediaPlugin* plugin(const QString& type) const
    {
        for (MediaPlugin* candidate : plugins) {
            if (candidate->isSupportedMaterialType(type))
                return candidate;
        }
        return nullptr;
    }

    PrivateServer server;
    std::unique_ptr<SettingsSandbox> settings;
    std::unique_ptr<RuntimeTree> tree;
    std::unique_ptr<RuntimeTree::ChdirScope> chdir;
    std::unique_ptr<TestDatabase> db;
    QList<MediaPlugin*> plugins;

private:
    // Returns false so that a caller can set the reason and leave in one statement.
    static bool fail(QString& error, const QString& why)
    {
        error = why;
        return false;
    }
};

}

#endif
