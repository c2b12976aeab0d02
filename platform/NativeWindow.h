// Another framework's top-level window seen from outside: its rectangle on the screen and the
// screen's logical pixels per inch, so that windows of ours can be placed over it, and a request
// to bring it to the front.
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

// Restores the window when it is minimised and makes it the active (foreground) window. Windows:
// the calling thread's input is attached to the foreground window's thread for the two calls
// ShowWindow(SW_RESTORE) and SetForegroundWindow. X11: the window is mapped and raised, and the
// window manager is asked with the EWMH message _NET_ACTIVE_WINDOW (source: a pager, as for a
// request the user made). False when the id names no window or there is no window system.
bool bringWindowToFront(NativeWindowId window);

} // namespace platform
