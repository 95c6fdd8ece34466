#ifndef SORVTEST_RUNTIMETREE_H
#define SORVTEST_RUNTIMETREE_H

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

namespace SorvTest {

// A throw-away copy of the program's runtime tree: a temporary folder with
// lib/, parts/, plugins/, plugins/minvalidator/, plugins/fileservice/,
// depends/, doc/, lang/ and rcc/, into which a test puts only the plug-ins
// and files it wants the code under test to find. Removed with the object.
class RuntimeTree
{
public:
    enum PlaceMode { Copy, Symlink };

    RuntimeTree();
    RuntimeTree(const RuntimeTree&) = delete;
    RuntimeTree& operator=(const RuntimeTree&) = delete;

    // The relative folder names created, parents before children.
    static QStringList subdirectories();

    bool isValid() const;
    // The tree's root, absolute.
    QString path() const;
    // An absolute path inside the tree ("plugins", "doc/index.html"); "" is the root.
    QString path(const QString& relative) const;

    // Places a built plug-in (or any file) into `subdir` under its own file
    // name, or `newName` when given; an existing file there is replaced.
    // Returns the placed file's absolute path, or an empty string on failure.
    QString addPlugin(const QString& sourceFile, const QString& subdir = QStringLiteral("plugins"),
                      PlaceMode mode = Copy, const QString& newName = QString());
    // Writes `bytes` to subdir/name, creating missing folders (name may hold "/").
    // Returns the absolute path, or an empty string on failure.
    QString addFile(const QString& subdir, const QString& name, const QByteArray& bytes);

    // Makes a folder the current directory for its own lifetime and then
    // restores the previous one: code that resolves "./plugins" sees the tree.
    class ChdirScope
    {
    public:
        explicit ChdirScope(const RuntimeTree& tree);
        explicit ChdirScope(const QString& directory);
        ~ChdirScope();
        ChdirScope(const ChdirScope&) = delete;
        ChdirScope& operator=(const ChdirScope&) = delete;
        // False when the directory could not be entered (nothing was changed).
        bool isValid() const { return m_entered; }
        QString previous() const { return m_previous; }

    private:
        QString m_previous;
        bool m_entered = false;
    };

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

}

#endif
