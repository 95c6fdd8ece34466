#ifndef SORVTEST_TESTPATHS_H
#define SORVTEST_TESTPATHS_H

#include <QDir>
#include <QFileInfo>
#include <QString>

// Where a test finds the build it belongs to, taken at run time from the
// executable's place (<build>/testbin or <build>/bench). Compiled in, these
// paths would make every test file compile differently in each build tree, and
// the sanitized tree could not take its test objects from the compiler cache.
namespace SorvTest {

inline const QString& buildDir()
{
    static const QString dir = QDir::cleanPath(
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath()
        + QStringLiteral("/.."));
    return dir;
}

// The runtime tree the launcher runs in.
inline QString runtimePath(const char* below = "")
{
    return buildDir() + QStringLiteral("/runtime") + QString::fromUtf8(below);
}

// The plug-ins built only for the tests.
inline QString testPluginPath(const char* below = "")
{
    return buildDir() + QStringLiteral("/testplugins") + QString::fromUtf8(below);
}

// The source tree, through the link the build tree keeps to it.
inline QString sourcePath(const char* below = "")
{
    static const QString dir = QFileInfo(buildDir() + QStringLiteral("/source")).canonicalFilePath();
    return dir + QString::fromUtf8(below);
}

} // namespace SorvTest

#endif
