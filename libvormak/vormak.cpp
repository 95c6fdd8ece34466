#include "vormak.h"

#include <mutex>

namespace Vormak {

void registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<QSqlRecord>("QSqlRecord");
        qRegisterMetaType<Qt::ToolBarArea>("Qt::ToolBarArea");
        qRegisterMetaType<Qt::DockWidgetArea>("Qt::DockWidgetArea");
    });
}

}
