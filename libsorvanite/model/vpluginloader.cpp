/*
 * Turns a directory of plug-in files into checked instances of one interface. The template in the
 * header asks pluginFiles() for the candidates, then calls newRow() and load() for each file and
 * casts the untyped pointer that comes back. The row passed along carries the outcome, so a file
 * that fails still leaves a trace beside the ones that loaded.
 */
#include "model/vpluginloader.h"

#include <vmodulelistwidgetitem.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace VPluginLoaderPrivate {

QStringList pluginFiles(const QString& directory, bool* ok)
{
    QDir dir(directory);
    const QFileInfo info(directory);
    *ok = info.exists() && info.isDir() && info.isReadable();
    // ok tells a missing or unreadable directory from one that merely holds no files; the list is
    // empty in both cases.
    if (!*ok)
        return QStringList();
    QStringList files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries)
        files.append(dir.filePath(entry.fileName()));
    return files;
}

VModuleListWidgetItem* newRow()
{
    return new VModuleListWidgetItem(nullptr, 0);
}

// Checks the file, then the library, then the interface. The first failure puts its message in the
// row and returns null; row itself may be null.
void* load(const QString& filePath, const char* iid, VModuleListWidgetItem* row)
{
    const QFileInfo info(filePath);
    const QString path = info.absoluteFilePath();
    if (row)
        row->setFile(path);
    if (!info.exists() || !info.isReadable()) {
        if (row)
            row->setErrorMessage(QCoreApplication::translate("QObject", "File does not exists or is not readable:\n%1").arg(path));
        return nullptr;
    }
    // Destroying this local loader does not unload the library, so the instance outlives the
    // function.
    QPluginLoader loader(path);
    QObject* instance = loader.instance();
    if (!instance) {
        if (row)
            row->setErrorMessage(QCoreApplication::translate("QObject", "While loading %1 an error occured:\n%2 %1\n").arg(path, loader.errorString()));
        return nullptr;
    }
    // Accepted only by interface id; the library stays loaded either way.
    void* plugin = instance->qt_metacast(iid);
    if (!plugin) {
        if (row)
            row->setErrorMessage(QCoreApplication::translate("QObject", "Could not load %1!\n(Plugin is not of specified type!)").arg(path));
        return nullptr;
    }
    if (row) {
        row->setStatus(true);
        row->extractFromPlugin(instance);
    }
    // This must be the pointer from qt_metacast(), not instance: the caller casts it from void*,
    // which cannot adjust the address for a second base class.
    return plugin;
}

}
