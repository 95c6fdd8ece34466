/*
 * Holds the codes and flags that windows and document widgets exchange.
 */
#ifndef VORMAK_H
#define VORMAK_H

#include "vormak_global.h"

#include <QMetaType>
#include <QSqlRecord>

namespace Vormak {
enum FileFilter { OpenFilter = 0, SaveFilter = 1 };
// Each action is one bit, so several fit in one int: New and Save together are 0x0005.
enum Action {
    NoAction = 0, New = 0x0001, Open = 0x0002, Save = 0x0004, Print = 0x0008,
    Reload = 0x0010, Close = 0x0020, Undo = 0x0040, Redo = 0x0080, Cut = 0x0100,
    Copy = 0x0200, Paste = 0x0400, SaveWithoutFile = 0x1000
};
enum MessageType { Error = 0, Warning = 1, Information = 2 };

// Registers the types that cross threads in queued signals. Idempotent.
LIBVORMAK_EXPORT void registerMetaTypes();
}

Q_DECLARE_METATYPE(QSqlRecord)

#endif
