#ifndef VOPENFILEEXTERNAL_H
#define VOPENFILEEXTERNAL_H

#include "vormak_global.h"

#include <QString>

#include <functional>

class QObject;

// The one way to reach the browser and the desktop's default applications.
class LIBVORMAK_EXPORT VOpenFileExternal
{
public:
    using Handler = std::function<bool(const QString& file, const QString& program)>;

    // An empty program opens the file or address with the desktop default;
    // otherwise the program is started detached with the file as argument.
    static bool openFile(const QString& file, const QString& program = QString(), QObject* parent = nullptr);
    // Replaces both ways of opening (tests); an empty handler restores them.
    static void setHandler(Handler handler);

private:
    VOpenFileExternal() = delete;
};

#endif
