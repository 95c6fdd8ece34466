#include "vormak.h"
#include "vfileinfo.h"

// Defines the inline meta-object of the Qt namespace the enum types need.
#include <QObject>

#include <mutex>

namespace Vormak {

void registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<QSqlRecord>("QSqlRecord");
        qRegisterMetaType<Qt::ToolBarArea>("Qt::ToolBarArea");
        qRegisterMetaType<Qt::DockWidgetArea>("Qt::DockWidgetArea");
        qRegisterMetaType<VFileInfo>("VFileInfo");
    });
}

}
