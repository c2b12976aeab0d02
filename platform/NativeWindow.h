// Another framework's top-level window seen from outside: its rectangle on the screen and the
// screen's logical pixels per inch, so that windows of ours can be placed over it.
#pragma once

#include <cstdint>

namespace platform {

// A native window id: an HWND on Windows, an X11 window id elsewhere.
using NativeWindowId = std::uintptr_t;

// Screen pixels, right and bottom exclusive (width = right - left).
struct WindowRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const WindowRect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool operator!=(const WindowRect& other) const { return !(*this == other); }
};

// The window's outer rectangle in screen pixels; false (and `rect` unchanged) when the id names
// no window or there is no window system.
bool nativeWindowRect(NativeWindowId window, WindowRect& rect);

struct LogicalDpi
{
    int x = 96;
    int y = 96;
};

// The logical pixels per inch of the desktop (96 at 100 % scaling). Windows: the desktop device
// context's LOGPIXELSX/LOGPIXELSY. X11: the "Xft.dpi" resource of the display, 96 without one.
LogicalDpi screenLogicalDpi();

} // namespace platform
