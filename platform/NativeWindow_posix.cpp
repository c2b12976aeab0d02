#include "platform/NativeWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// One connection for the process, opened on first use and kept: the follower asks twice a
// second, and a failed query must not end the process (Xlib's default handler would).
Display* display()
{
    static Display* connection = [] {
        XrmInitialize();
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return XOpenDisplay(nullptr);
    }();
    return connection;
}

std::mutex& displayMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool nativeWindowRect(NativeWindowId window, WindowRect& rect)
{
    std::lock_guard<std::mutex> lock(displayMutex());
    Display* d = display();
    if (!d || window == 0)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, static_cast<Window>(window), &attributes))
        return false;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The origin of the window including its border, in root coordinates.
    if (!XTranslateCoordinates(d, static_cast<Window>(window), attributes.root, -attributes.border_width,
                               -attributes.border_width, &x, &y, &child))
        return false;
    const int outer = 2 * attributes.border_width;
    rect = {x, y, x + attributes.width + outer, y + attributes.height + outer};
    return true;
}

LogicalDpi screenLogicalDpi()
{
    std::lock_guard<std::mutex> lock(displayMutex());
    LogicalDpi dpi;
    Display* d = display();
    if (!d)
        return dpi;
    // The resource string is read afresh each time: a desktop may change its scaling at run time.
    const Atom manager = XInternAtom(d, "RESOURCE_MANAGER", True);
    if (manager == None)
        return dpi;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), manager, 0, 1 << 20, False, XA_STRING, &type, &format,
                           &count, &remaining, &data) != Success ||
        !data)
        return dpi;
    if (XrmDatabase database = XrmGetStringDatabase(reinterpret_cast<char*>(data))) {
        char* valueType = nullptr;
        XrmValue value;
        if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &valueType, &value) && value.addr) {
            const int parsed = static_cast<int>(std::strtod(value.addr, nullptr) + 0.5);
            if (parsed > 0)
                dpi = {parsed, parsed};
        }
        XrmDestroyDatabase(database);
    }
    XFree(data);
    return dpi;
}

bool bringWindowToFront(NativeWindowId window)
{
    std::lock_guard<std::mutex> lock(displayMutex());
    Display* d = display();
    if (!d || window == 0)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, static_cast<Window>(window), &attributes))
        return false;
    // A minimised window is unmapped; mapping it is how a client restores it.
    XMapRaised(d, static_cast<Window>(window));
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source indication: pager (a request of the user)
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    const bool sent =
        XSendEvent(d, attributes.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    XFlush(d);
    return sent;
}

} // namespace platform
