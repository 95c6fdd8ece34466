/*
 * Opens a file or address through a replaceable handler, a given program or the desktop's default.
 */
#include "vopenfileexternal.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

static VOpenFileExternal::Handler& handler()
{
    static VOpenFileExternal::Handler h;
    return h;
}

bool VOpenFileExternal::openFile(const QString& file, const QString& program, QObject*)
{
    if (handler())
        return handler()(file, program);
    if (!program.isEmpty())
        return QProcess::startDetached(program, QStringList{ file });
    const QFileInfo info(file);
    // Only an existing absolute path becomes a file URL; a web address or a relative path is
    // parsed as URL text.
    const QUrl url = info.isAbsolute() && info.exists() ? QUrl::fromLocalFile(file) : QUrl(file);
    return QDesktopServices::openUrl(url);
}

void VOpenFileExternal::setHandler(Handler h)
{
    handler() = std::move(h);
}
