/*
 * Finds the application part's file, loads it and holds its root object, one part at a time, in a
 * process-wide state. loadVPart() finds the file, gets the instance through pluginInstance(),
 * replaces the former part, sets the application names and then loads resources if asked.
 * cmdLineArgs() takes the same path without resources, so a later loadVPart() for the same file
 * finds the part loaded and only adds them. pluginInstance() touches none of this state, which
 * lets other kinds of plug-in use it too.
 */
#include "vlibrary.h"
#include "vcmdlineoption.h"
#include "vpart.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPluginLoader>
#include <QPointer>
#include <QResource>
#include <QSet>
#include <QTranslator>

namespace {

struct LibraryState
{
    QStringList searchPath;
    // The part's QObject side, so that a part deleted elsewhere is noticed.
    QPointer<QObject> partObject;
    // Usable only while partObject is set, since a plain pointer does not notice the deletion.
    VPart* part = nullptr;
    QString partFile;
    QSet<QString> registeredResources;
    // Keyed by directory, base name and locale, so another locale gets a translator of its own.
    QHash<QString, QPointer<QTranslator>> translators;
};

LibraryState& libraryState()
{
    static LibraryState s;
    return s;
}

QString programDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists Qt cannot tell yet.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? self.canonicalPath() : QString();
}

QString findPartFile(const QString& name)
{
    // A name that is itself the path of a file skips the search.
    const QFileInfo direct(name);
    if (!name.isEmpty() && direct.isFile())
        return direct.absoluteFilePath();
    const QStringList candidates = {
        name + QStringLiteral(".so"),
        QStringLiteral("lib") + name + QStringLiteral(".so")
    };
    // Both file names are tried in one directory before the next one: for "crm" first crm.so, then
    // libcrm.so.
    for (const QString& directory : VLibrary::partSearchPath()) {
        for (const QString& candidate : candidates) {
            const QFileInfo info(QDir(directory), candidate);
            if (info.isFile())
                return info.absoluteFilePath();
        }
    }
    return QString();
}

void installTranslator(const QDir& directory, const QString& baseName)
{
    QCoreApplication* app = QCoreApplication::instance();
    const QString key = directory.absolutePath() + QLatin1Char('/') + baseName
                      + QLatin1Char('_') + QLocale().name();
    // The entry is null when new, after a failed load, or once the translator was deleted, as
    // happens along with its parent, the application object. In these cases the call tries again.
    QPointer<QTranslator>& installed = libraryState().translators[key];
    if (installed)
        return;
    auto* translator = new QTranslator(app);
    if (translator->load(QLocale(), baseName, QStringLiteral("_"), directory.absolutePath(), QStringLiteral(".qm"))
        && QCoreApplication::installTranslator(translator)) {
        installed = translator;
    } else {
        delete translator;
    }
}

void loadPartResources(VPart* part)
{
    LibraryState& s = libraryState();
    const QDir resources(part->resourceDir());
    const QFileInfoList files = resources.entryInfoList({ QStringLiteral("*.rcc") },
                                                        QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        // A path is recorded only when its registration succeeded, so a failed file gets another
        // try at the next load while a registered one is not added twice.
        if (!s.registeredResources.contains(path) && QResource::registerResource(path))
            s.registeredResources.insert(path);
    }
    // Translators need the application object; the launcher loads
    // resources only after creating it.
    if (!QCoreApplication::instance())
        return;
    const QDir translations(part->translationDir());
    installTranslator(translations, part->shortName().toLower());
    // Qt asks the translator installed last first, so on a first load libvormak's texts go before
    // the part's.
    installTranslator(translations, QStringLiteral("libvormak"));
}

}

QList<VCmdLineOption*> VLibrary::cmdLineArgs(const QString& partName, QString& error)
{
    VPart* loaded = loadVPart(partName, error, false);
    if (!loaded || !error.isEmpty())
        return QList<VCmdLineOption*>();
    return loaded->cmdLineArgs();
}

VPart* VLibrary::loadVPart(const QString& partName, QString& error, bool loadResources)
{
    error.clear();
    LibraryState& s = libraryState();

    const QString file = findPartFile(partName);
    if (file.isEmpty()) {
        QStringList searched;
        for (const QString& directory : partSearchPath())
            searched.append(QDir::cleanPath(QDir(directory).absolutePath()));
        error = tr("Could not find the part %1 (searched: %2)").arg(partName, searched.join(QStringLiteral(", ")));
        return nullptr;
    }

    if (!s.partObject || s.partFile != file) {
        QString loadError;
        // The new part is loaded before the old one is given up, so after a failure part() still
        // returns the old one.
        QObject* instance = pluginInstance(file, VPart_iid, loadError);
        if (!instance) {
            error = loadError.isEmpty() ? tr("%1 is not an application part").arg(file) : loadError;
            return nullptr;
        }
        // Should the loader hand back the object already held, it must not be deleted, as it is
        // stored again below.
        if (s.partObject && s.partObject != instance)
            unloadPart();
        s.partObject = instance;
        // The id's answer is the VPart side of the object.
        s.part = static_cast<VPart*>(instance->qt_metacast(VPart_iid));
        s.partFile = file;
    }

    // Also done for a part that was loaded already, since setApplicationNames() may have been
    // called with another name meanwhile.
    setApplicationNames(s.part->shortName());
    if (loadResources)
        loadPartResources(s.part);
    return s.part;
}

VPart* VLibrary::part()
{
    const LibraryState& s = libraryState();
    return s.partObject ? s.part : nullptr;
}

void VLibrary::unloadPart()
{
    LibraryState& s = libraryState();
    QObject* object = s.partObject.data();
    // The state is cleared before the deletion, so code run by the part's destructor gets null
    // from part(). Without a part the call does nothing, as deleting null is allowed.
    s.partObject.clear();
    s.part = nullptr;
    s.partFile.clear();
    delete object;
}

void VLibrary::setPartSearchPath(const QStringList& directories)
{
    libraryState().searchPath = directories;
}

QStringList VLibrary::partSearchPath()
{
    QStringList directories = libraryState().searchPath;
    const QString fromEnvironment = QString::fromLocal8Bit(qgetenv("VORMAK_PART_PATH"));
    // With /a set and VORMAK_PART_PATH holding "/b::/c", the order is /a, /b, /c, ./parts, . and
    // then parts beside the program; the empty entry is skipped.
    directories += fromEnvironment.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    directories.append(QStringLiteral("./parts"));
    directories.append(QStringLiteral("."));
    const QString program = programDirectory();
    if (!program.isEmpty())
        directories.append(program + QStringLiteral("/parts"));
    return directories;
}

QObject* VLibrary::pluginInstance(const QString& file, const char* iid, QString& error)
{
    error.clear();
    const QFileInfo info(file);
    const QString path = info.exists() ? info.absoluteFilePath() : file;
    // The loader is only a handle: when it goes out of scope, the library stays loaded and the
    // root object lives on.
    QPluginLoader loader(path);
    QObject* instance = loader.instance();
    if (!instance) {
        error = tr("Could not load %1:\n%2").arg(path, loader.errorString());
        return nullptr;
    }
    // Accepted by interface id only; the library stays loaded either way.
    if (!iid || !instance->qt_metacast(iid))
        return nullptr;
    return instance;
}

void VLibrary::setApplicationNames(const QString& application)
{
    // These static setters work without an application object, which cmdLineArgs() relies on. A
    // QSettings object made earlier keeps its old place.
    QCoreApplication::setOrganizationName(QStringLiteral("Vormak"));
    QCoreApplication::setApplicationName(application);
}
