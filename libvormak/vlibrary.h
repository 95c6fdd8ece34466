#ifndef VLIBRARY_H
#define VLIBRARY_H

#include "vormak_global.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

class QObject;
class VCmdLineOption;
class VPart;

// Finds and loads the application part and other plug-in libraries.
// Libraries are never unloaded; the loaded part belongs to this class.
class LIBVORMAK_EXPORT VLibrary
{
    Q_DECLARE_TR_FUNCTIONS(VLibrary)
public:
    VLibrary() = delete;

    // The options the named part declares; the caller owns them. Safe before
    // the application object exists: it loads the part but creates no widget.
    static QList<VCmdLineOption*> cmdLineArgs(const QString& part, QString& error);
    // Loads the named part, or returns the one already loaded from the same
    // file. With loadResources, registers the part's *.rcc files and installs
    // its translations (once there is an application object).
    static VPart* loadVPart(const QString& part, QString& error, bool loadResources);
    static VPart* part();
    // Deletes the loaded part.
    static void unloadPart();

    // Directories searched before VORMAK_PART_PATH, ./parts, . and the
    // install directory.
    static void setPartSearchPath(const QStringList& directories);
    // The whole search order.
    static QStringList partSearchPath();

    // The root instance of a plug-in file when it answers the interface id
    // `iid`, else null. `error` is set when the file is no loadable plug-in
    // and left empty when only the id does not match.
    static QObject* pluginInstance(const QString& file, const char* iid, QString& error);

    // Organisation "Vormak" and the given application name, which decide
    // where QSettings keeps its values.
    static void setApplicationNames(const QString& application);
};

#endif
