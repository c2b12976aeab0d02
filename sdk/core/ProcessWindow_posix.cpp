#include "ProcessWindow.h"

#include <QGuiApplication>
#include <QWindow>

namespace sdk {

quintptr firstWindowOfProcess()
{
    // Without a window system of its own to ask, the process's windows are those Qt created;
    // windows without a native surface yet are skipped rather than created for this.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle())
            return static_cast<quintptr>(window->winId());
    return 0;
}

} // namespace sdk
