#include "platform/ProcessWindow.h"

#include <QGuiApplication>
#include <QWindow>

namespace platform {

uintptr_t firstWindowOfProcess()
{
    // Without a window system of its own to ask, the process's windows are those Qt created;
    // windows without a native surface yet are skipped rather than created for this.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle())
            return static_cast<uintptr_t>(window->winId());
    return 0;
}

} // namespace platform
