// Sample game client (a stand-in for the real game, not shipped). Like the game it is a native
// program: an X11 window and its own GLib main loop, no Qt of its own. It checks its launch
// argument, reads the player's choices from "system\launcher.sav" and writes what it saw to
// "SELKAClient.record" in the game folder.
//
// With a session file "SELKAClient.session" in the game folder it also acts as an integrator of
// the channel adapter: it loads Vantrel at run time, converts its texts with the adapter's
// conversion functions, runs the session's steps (init, login, submit, pay, logout) one after the
// other and appends every callback it receives to the record ("callback <name>=<text>").
//
// SELKA_CLIENT_AUTOCLOSE_MS=<n> closes the window n milliseconds after the last step (scripted runs).
#include "outside/gameclient/GameSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace {

const char* const kResolutions[] = {"800 x 600",  "1024 x 768",  "1280 x 1024",
                                    "1600 x 900", "1920 x 1080", "2560 x 1440"};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trimmed(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// The game's own reading of the launcher's file: "key = value" lines, ';' comments. The folder
// is matched without regard to case, as on Windows.
std::map<std::string, std::string> readChoices(bool& crlf)
{
    std::map<std::string, std::string> values;
    crlf = false;
    std::string content;
    if (DIR* folder = ::opendir(".")) {
        while (dirent* entry = ::readdir(folder)) {
            if (::strcasecmp(entry->d_name, "system") == 0)
                content = readFile(std::string(entry->d_name) + "/launcher.sav");
        }
        ::closedir(folder);
    }
    size_t lines = 0;
    size_t crlfLines = 0;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (!in.eof() || content.back() == '\n') {
            ++lines;
            if (!line.empty() && line.back() == '\r')
                ++crlfLines;
        }
        line = trimmed(line);
        if (line.empty() || line[0] == ';')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        values[trimmed(line.substr(0, eq))] = trimmed(line.substr(eq + 1));
    }
    crlf = lines > 0 && lines == crlfLines;
    return values;
}

struct Window
{
    Display* display = nullptr;
    ::Window id = 0;
    GC gc = nullptr;
    Atom deleteMessage = 0;
    std::string lines[3];
    std::vector<std::string> callbacks; // every callback so far, one line each
};

Window g_window;
GMainLoop* g_loop = nullptr;

void paint()
{
    if (!g_window.display)
        return;
    XClearWindow(g_window.display, g_window.id);
    int y = 40;
    for (const std::string& line : g_window.lines) {
        XDrawString(g_window.display, g_window.id, g_window.gc, 24, y, line.c_str(),
                    static_cast<int>(line.size()));
        y += 24;
    }
    for (const std::string& line : g_window.callbacks) {
        XDrawString(g_window.display, g_window.id, g_window.gc, 24, y, line.c_str(),
                    static_cast<int>(line.size()));
        y += 20;
    }
    XFlush(g_window.display);
}

gboolean serveDisplay(GIOChannel*, GIOCondition, gpointer)
{
    while (XPending(g_window.display)) {
        XEvent event;
        XNextEvent(g_window.display, &event);
        if (event.type == Expose && event.xexpose.count == 0)
            paint();
        else if (event.type == ClientMessage &&
                 static_cast<Atom>(event.xclient.data.l[0]) == g_window.deleteMessage)
            g_main_loop_quit(g_loop);
    }
    return G_SOURCE_CONTINUE;
}

bool openWindow(const std::string& line1, const std::string& line2)
{
    g_window.display = XOpenDisplay(nullptr);
    if (!g_window.display)
        return false;
    Display* d = g_window.display;
    const int screen = DefaultScreen(d);
    g_window.id =
        XCreateSimpleWindow(d, RootWindow(d, screen), 80, 80, 760, 360, 1, BlackPixel(d, screen), 0x203040);
    XStoreName(d, g_window.id, "Selka Online (sample client)");
    XSelectInput(d, g_window.id, ExposureMask | StructureNotifyMask);
    g_window.deleteMessage = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, g_window.id, &g_window.deleteMessage, 1);
    g_window.gc = XCreateGC(d, g_window.id, 0, nullptr);
    XSetForeground(d, g_window.gc, WhitePixel(d, screen));
    g_window.lines[0] = line1;
    g_window.lines[1] = line2;
    XMapWindow(d, g_window.id);
    XFlush(d);
    GIOChannel* channel = g_io_channel_unix_new(ConnectionNumber(d));
    g_io_add_watch(channel, G_IO_IN, serveDisplay, nullptr);
    g_io_channel_unref(channel);
    return true;
}

void closeWindow()
{
    if (!g_window.display)
        return;
    XFreeGC(g_window.display, g_window.gc);
    XDestroyWindow(g_window.display, g_window.id);
    XCloseDisplay(g_window.display);
    g_window.display = nullptr;
}

gboolean quitLoop(gpointer)
{
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
}

void sessionFinished()
{
    const char* autoClose = std::getenv("SELKA_CLIENT_AUTOCLOSE_MS");
    if (autoClose && std::atoi(autoClose) > 0)
        g_timeout_add(static_cast<guint>(std::atoi(autoClose)), quitLoop, nullptr);
}

} // namespace

void showStatus(const std::string& text)
{
    g_window.lines[2] = text;
    paint();
}

void showCallback(const std::string& text)
{
    g_window.callbacks.push_back(text);
    paint();
}

std::uintptr_t gameWindowId()
{
    return g_window.id;
}

namespace {
gboolean timerTick(gpointer tick)
{
    return reinterpret_cast<TimerTick>(tick)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
} // namespace

unsigned startTimer(unsigned ms, TimerTick tick)
{
    // At once means once the loop has nothing else to do, after the events already waiting.
    void* data = reinterpret_cast<void*>(tick);
    return ms == 0 ? g_idle_add(timerTick, data) : g_timeout_add(ms, timerTick, data);
}

void stopTimer(unsigned id)
{
    g_source_remove(id);
}

void* loadLibrary(const std::string& path, std::string& error)
{
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* text = ::dlerror();
        error = text ? text : "unknown";
    }
    return library;
}

void* librarySymbol(void* library, const char* name)
{
    return ::dlsym(library, name);
}

namespace {

bool ownedByThisProcess(Display* d, ::Window window, Atom pidAtom)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                          &count, &left, &data) == Success &&
                       data && format == 32 && count == 1 &&
                       *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(::getpid());
    if (data)
        XFree(data);
    return found;
}

bool viewable(Display* d, ::Window window, XWindowAttributes& attributes)
{
    return XGetWindowAttributes(d, window, &attributes) && attributes.map_state == IsViewable;
}

// Top-level windows sit on the root window, or one level further down in the frame a
// reparenting window manager gives them.
void collectShown(Display* d, ::Window parent, Atom pidAtom, int depth,
                  std::map<std::uintptr_t, std::string>& shown)
{
    ::Window root = 0;
    ::Window ignored = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, parent, &root, &ignored, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const ::Window window = children[i];
        XWindowAttributes attributes;
        if (window == g_window.id || !viewable(d, window, attributes))
            continue;
        if (ownedByThisProcess(d, window, pidAtom))
            shown[window] = std::to_string(attributes.width) + "x" + std::to_string(attributes.height);
        else if (depth > 0)
            collectShown(d, window, pidAtom, depth - 1, shown);
    }
    if (children)
        XFree(children);
}

// A window may go away between listing and asking about it; that is no error here.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

std::map<std::uintptr_t, std::string> shownSdkWindows()
{
    std::map<std::uintptr_t, std::string> shown;
    if (!g_window.display)
        return shown;
    // Qt marks every window it makes with the process id; this client's own window has no mark.
    const Atom pidAtom = XInternAtom(g_window.display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return shown;
    XSync(g_window.display, False);
    const auto previous = XSetErrorHandler(ignoreXError);
    collectShown(g_window.display, DefaultRootWindow(g_window.display), pidAtom, 1, shown);
    XSync(g_window.display, False);
    XSetErrorHandler(previous);
    return shown;
}

int main(int argc, char* argv[])
{
    const std::string expected = std::string(" ") + SELKA_LAUNCH_KEY;
    const std::string argument = argc > 1 ? argv[1] : "";
    const bool accepted = argc == 2 && argument == expected;

    bool crlf = false;
    auto choices = readChoices(crlf);
    {
        std::ofstream record(kRecordFile, std::ios::binary | std::ios::trunc);
        record << "arguments=" << (argc - 1) << "\n"
               << "argument=[" << argument << "]\n"
               << "accepted=" << (accepted ? "true" : "false") << "\n"
               << "resolution=" << choices["resolution"] << "\n"
               << "windowMode=" << choices["windowMode"] << "\n"
               << "imagePath=" << choices["imagePath"] << "\n"
               << "crlf=" << (crlf ? "true" : "false") << "\n";
    }

    std::string line1 = "Please start Selka Online from its launcher.";
    std::string line2;
    if (accepted) {
        const int index = std::atoi(choices["resolution"].c_str());
        line1 = "Selka Online is running.";
        line2 = std::string("Resolution ") + (index >= 0 && index < 6 ? kResolutions[index] : "unknown") +
                ", " + (choices["windowMode"] == "true" ? "window" : "full screen") + ".";
    }
    g_loop = g_main_loop_new(nullptr, FALSE);
    const bool windowShown = openWindow(line1, line2);

    // The session runs from the loop, once the window exists, as a game would start its services.
    SessionFiles files;
    files.adapter = "./libVantrel.so";
    if (accepted && windowShown && startGameSession(files, sessionFinished)) {
        // sessionFinished arms the close timer after the last step.
    } else {
        sessionFinished();
    }
    g_main_loop_run(g_loop);
    g_main_loop_unref(g_loop);
    closeWindow();
    return accepted ? 0 : 1;
}
