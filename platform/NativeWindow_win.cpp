#include "NativeWindow.h"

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

} // namespace platform
