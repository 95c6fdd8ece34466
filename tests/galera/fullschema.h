/*
 * Places three plug-in libraries in a runtime tree, makes that tree the working directory, then
 * applies the core schema and after it that of each plug-in loaded. The first step that fails ends
 * the run with false, and what was applied before it is not undone here.
 */
#ifndef GALERA_FULLSCHEMA_H
#define GALERA_FULLSCHEMA_H

// The whole catalogue schema on the default connection: the core's and that
// of every media plug-in of the build, as the set-up wizard applies them.

#include <catalogue.h>
#include <runtimetree.h>

#include "model/mediaplugin.h"
#include <vmodulelistwidgetitem.h>
#include "model/vpluginloader.h"
#include "testpaths.h"

#include <memory>

namespace SorvTest {

inline bool applyFullSchema(QString& error)
{
    RuntimeTree tree;
    if (!tree.isValid()) {
        error = QStringLiteral("no runtime tree");
        return false;
    }
    for (const char* file : { "libdiscs.so", "libfilms.so", "libvolumes.so" }) {
        if (tree.addPlugin(SorvTest::runtimePath("/plugins/") + QLatin1String(file)).isEmpty()) {
            error = QStringLiteral("cannot place ") + QLatin1String(file);
            return false;
        }
    }
    // The loader below is given the relative path "./plugins", so the working directory must be
    // the tree while it runs.
    RuntimeTree::ChdirScope inTree(tree);
    if (!inTree.isValid()) {
        error = QStringLiteral("cannot enter the runtime tree");
        return false;
    }
    if (!applyCoreSchema(error))
        return false;
    QList<VModuleListWidgetItem*> protocol;
    const QList<MediaPlugin*> plugins = VPluginLoader<MediaPlugin>::loadPlugins(QStringLiteral("./plugins"), protocol);
    qDeleteAll(protocol);
    // The loader's protocol is discarded unread, so this count is what reveals a plug-in that did
    // not load.
    if (plugins.size() != 3) {
        error = QStringLiteral("%1 media plug-ins loaded, not 3").arg(plugins.size());
        return false;
    }
    for (MediaPlugin* plugin : plugins) {
        if (!applyPluginSchema(plugin, error))
            return false;
    }
    return true;
}

}

#endif
