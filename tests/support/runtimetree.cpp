/*
 * Builds a skeleton of folders in a temporary directory and fills it on request. The constructor
 * records in m_valid whether every folder was made, and addPlugin() and addFile() place nothing
 * without it. Both find their target through path(), and an empty string returned means failure.
 * ChdirScope changes the current directory of the whole process, so nested scopes must end in
 * reverse order.
 */
#include "runtimetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SorvTest {

QStringList RuntimeTree::subdirectories()
{
    return { QStringLiteral("lib"), QStringLiteral("parts"), QStringLiteral("plugins"),
             QStringLiteral("plugins/minvalidator"), QStringLiteral("plugins/fileservice"),
             QStringLiteral("depends"), QStringLiteral("doc"), QStringLiteral("lang"),
             QStringLiteral("rcc") };
}

RuntimeTree::RuntimeTree()
{
    if (!m_dir.isValid())
        return;
    QDir root(m_dir.path());
    m_valid = true;
    // mkpath() stands left of the && so that it runs for each folder even after a failure, while
    // m_valid, once false, stays false.
    for (const QString& sub : subdirectories())
        m_valid = root.mkpath(sub) && m_valid;
}

bool RuntimeTree::isValid() const
{
    return m_valid;
}

QString RuntimeTree::path() const
{
    // Canonical, so that it compares equal to QDir::currentPath() inside a
    // ChdirScope even where the temporary folder is reached through a link.
    return QFileInfo(m_dir.path()).canonicalFilePath();
}

QString RuntimeTree::path(const QString& relative) const
{
    if (relative.isEmpty())
        return path();
    return QDir(path()).absoluteFilePath(relative);
}

QString RuntimeTree::addPlugin(const QString& sourceFile, const QString& subdir, PlaceMode mode,
                               const QString& newName)
{
    const QFileInfo source(sourceFile);
    if (!m_valid || !source.isFile())
        return QString();
    const QString dirPath = path(subdir);
    if (!QDir().mkpath(dirPath))
        return QString();
    const QString target =
        QDir(dirPath).absoluteFilePath(newName.isEmpty() ? source.fileName() : newName);
    // exists() follows a link and is false for a dangling one, hence the second test. The old
    // entry has to go first, as neither link() nor copy() overwrites.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        QFile::remove(target);
    // The link needs an absolute source, since a relative one would be resolved from the link's
    // own folder.
    const bool ok = mode == Symlink ? QFile::link(source.absoluteFilePath(), target)
                                    : QFile::copy(source.absoluteFilePath(), target);
    return ok ? target : QString();
}

QString RuntimeTree::addFile(const QString& subdir, const QString& name, const QByteArray& bytes)
{
    if (!m_valid || name.isEmpty())
        return QString();
    const QString target = QDir(path(subdir)).absoluteFilePath(name);
    // The folder comes from the target, not from subdir, so the name "a/b.txt" gets its "a"
    // created too.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return QString();
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    if (file.write(bytes) != bytes.size())
        return QString();
    return target;
}

RuntimeTree::ChdirScope::ChdirScope(const RuntimeTree& tree)
    : ChdirScope(tree.path())
{
}

RuntimeTree::ChdirScope::ChdirScope(const QString& directory)
    : m_previous(QDir::currentPath())
{
    // path() is empty for a folder that does not exist; the scope then stays where it is and the
    // destructor restores nothing.
    m_entered = !directory.isEmpty() && QDir::setCurrent(directory);
}

RuntimeTree::ChdirScope::~ChdirScope()
{
    if (m_entered)
        QDir::setCurrent(m_previous);
}

}
