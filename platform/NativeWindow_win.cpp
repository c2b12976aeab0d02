#include "platform/NativeWindow.h"

#include <windows.h>

namespace platform {

bool nativeWindowRect(NativeWindowId window, WindowRect& rect)
{
    HWND handle = reinterpret_cast<HWND>(window);
    RECT r;
    if (!handle || !::IsWindow(handle) || !::GetWindowRect(handle, &r))
        return false;
    rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

LogicalDpi screenLogicalDpi()
{
    LogicalDpi dpi;
    HDC desktop = ::GetDC(nullptr);
    if (!desktop)
        return dpi;
    dpi = {::GetDeviceCaps(desktop, LOGPIXELSX), ::GetDeviceCaps(desktop, LOGPIXELSY)};
    ::ReleaseDC(nullptr, desktop);
    return dpi;
}

bool bringWindowToFront(NativeWindowId window)
{
    HWND handle = reinterpret_cast<HWND>(window);
    if (!handle || !::IsWindow(handle))
        return false;
    // Windows lets only the thread that owns the foreground window hand the foreground on; for the
    // two calls this thread shares that thread's input state.
    const DWORD foregroundThread = ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr);
    const DWORD ownThread = ::GetCurrentThreadId();
    const bool attached = foregroundThread && foregroundThread != ownThread &&
                          ::AttachThreadInput(ownThread, foregroundThread, TRUE);
    ::ShowWindow(handle, SW_RESTORE);
    const bool done = ::SetForegroundWindow(handle) != 0;
    if (attached)
        ::AttachThreadInput(ownThread, foregroundThread, FALSE);
    return done;
}

} // namespace platform
