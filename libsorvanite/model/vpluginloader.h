#ifndef VPLUGINLOADER_H
#define VPLUGINLOADER_H

#include "model/sorvanite_global.h"

#include <QList>
#include <QObject>
#include <QString>

class VModuleListWidgetItem;

namespace VPluginLoaderPrivate {
// Loads one file and asks its root instance for `iid`; the returned pointer is
// what qt_metacast gave for that id, or null. Records the outcome in `row`.
LIBSORVANITE_EXPORT void* load(const QString& filePath, const char* iid, VModuleListWidgetItem* row);
// Readable regular files of a directory, sorted by name ignoring case.
// Empty when the directory is missing or unreadable.
LIBSORVANITE_EXPORT QStringList pluginFiles(const QString& directory, bool* ok);
LIBSORVANITE_EXPORT VModuleListWidgetItem* newRow();
}

// Finds, loads and type-checks plug-ins of interface T by its interface id.
template <class T>
class VPluginLoader
{
public:
    static QList<T*> loadPlugins(const QString& directory, QList<VModuleListWidgetItem*>& protocol)
    {
        QList<T*> result;
        bool ok = false;
        const QStringList files = VPluginLoaderPrivate::pluginFiles(directory, &ok);
        for (const QString& file : files) {
            VModuleListWidgetItem* row = VPluginLoaderPrivate::newRow();
            protocol.append(row);
            if (T* plugin = doLoadPlugin(file, row))
                result.append(plugin);
        }
        return result;
    }

    static T* doLoadPlugin(const QString& filePath, VModuleListWidgetItem* row)
    {
        return static_cast<T*>(VPluginLoaderPrivate::load(filePath, qobject_interface_iid<T*>(), row));
    }
};

#endif
