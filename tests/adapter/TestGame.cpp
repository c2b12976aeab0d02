/*
 * Implements the test game's helpers. It loads libVantrel with dlopen and binds its exports by
 * name, and drives the default GLib main context until a condition holds or a deadline passes. It
 * also starts the sandbox and game box for a demo run and inspects the X11 display for a game
 * window and tray icons. Each X11 helper keeps its own display connection, opened once in a
 * function-local static.
 */
#include "tests/adapter/TestGame.h"

#include "tests/support/SandboxServer.h"

#include <QApplication>
#include <QJsonObject>
#include <QWidget>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <glib.h>

#include <algorithm>
#include <chrono>

VantrelExports loadVantrel(std::string& error, const std::string& folder)
{
    VantrelExports exports;
    const std::string path = (folder.empty() ? std::string(SELKA_GAME_DIR) : folder) + "/libVantrel.so";
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // the first call; RTLD_LOCAL keeps the adapter's symbols out of the global namespace.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        error = why ? why : "dlopen failed";
        return exports;
    }
    // Casts dlsym's void* to the slot's own function-pointer type; a missing symbol leaves that
    // slot null and appends to error, so one call reports every missing export while the rest stay
    // bound.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
        if (!slot)
            error += std::string("missing export ") + name + "; ";
    };
    bind(exports.gameInit, "gameInit");
    bind(exports.gameLogin, "gameLogin");
    bind(exports.gameLogout, "gameLogout");
    bind(exports.gamePay, "gamePay");
    bind(exports.gameSubmitInfo, "gameSubmitInfo");
    bind(exports.ansiToUtf8QS, "ansiToUtf8QS");
    bind(exports.gbkToUtf8QS, "gbkToUtf8QS");
    bind(exports.unicodeToUtf8QS, "unicodeToUtf8QS");
    return exports;
}

bool runGameLoopUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A ticking source of our own bounds each blocking iteration, so the deadline is kept.
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool reached = true;
    // done is checked before the first iteration, so a condition already true returns true without
    // running the loop; the deadline is only checked between iterations.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            reached = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    // Removed on both the reached and the timed-out path, so ticking sources do not pile up across
    // calls.
    g_source_remove(tick);
    return reached;
}

void runGameLoopFor(int ms)
{
    // A condition that is never true turns this into a fixed wait of ms; the false result is
    // dropped.
    runGameLoopUntil([] { return false; }, ms);
}

std::string startDemoServices(const std::string& gameFolder, std::unique_ptr<SandboxServer>& sandbox,
                              std::unique_ptr<GameBoxProcess>& box)
{
    SandboxConfig config;
    config.demo = true;
    sandbox = std::make_unique<SandboxServer>(config);
    if (!sandbox->start())
        return "sandbox: " + sandbox->error();
    box = std::make_unique<GameBoxProcess>();
    if (!box->start({"--from-sandbox", sandbox->root(), "--account", "demo01", "--ca", sandbox->caFile()}))
        return "game box: " + box->error();
    // The box's port is known only once it has started, so the settings are written last; an early
    // return still leaves the started services in the caller's pointers.
    sandbox->writeSdkSettings(gameFolder, QJsonObject{{"gameBoxPort", box->port()}});
    return {};
}

std::string verifyDemoIdentity(const SandboxServer& sandbox)
{
    const QJsonObject token = sandbox.testPost("token", {{"username", "demo01"}});
    const QJsonObject reply =
        sandbox.post("user/identity", {{"app_id", sandbox.config().appId},
                                       {"access_token", token.value("access_token").toString().toStdString()},
                                       {"identity", "11010519491231002X"},
                                       {"name", "\xE5\xBC\xA0\xE4\xB8\x89"}});
    return reply.value("success").toBool() ? std::string()
                                           : "identity: " + reply.value("msg").toString().toStdString();
}

unsigned long createGameWindow()
{
    // Opened on the first call only; if that open fails, every later call also returns 0. The
    // window is never destroyed here.
    static Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const int screen = DefaultScreen(display);
    const ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 800, 600, 0,
                                                BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

QWidget* shownWindow(const char* className)
{
    if (!QCoreApplication::instance())
        return nullptr;
    // Hidden widgets are skipped, so a window that exists but is not shown gives null; the class
    // name must match exactly.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), className) == 0)
            return widget;
    return nullptr;
}

namespace {

// Windows embedded into the notification area: mapped windows of an embedding client (they carry
// _XEMBED_INFO) that the tray took in, so their parent is no longer the root.
int countEmbedded(Display* display, ::Window window, ::Window root, Atom xembedInfo)
{
    ::Window rootReturn = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    // A window whose tree cannot be queried adds nothing to the count.
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &childCount))
        return 0;
    int found = 0;
    // The root and its direct children are skipped: a client window that no tray has taken in
    // still has the root as its parent.
    if (window != root && parent != root) {
        XWindowAttributes attributes;
        int propertyCount = 0;
        Atom* properties = XListProperties(display, window, &propertyCount);
        const bool embedded = properties && std::find(properties, properties + propertyCount, xembedInfo) !=
                                                properties + propertyCount;
        if (properties)
            XFree(properties);
        // Only viewable windows count, so an icon that has been unmapped is no longer counted.
        if (embedded && XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable)
            ++found;
    }
    for (unsigned int i = 0; i < childCount; ++i)
        found += countEmbedded(display, children[i], root, xembedInfo);
    if (children)
        XFree(children);
    return found;
}

} // namespace

int iconsInTheTray()
{
    static Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    XSync(display, False);
    const ::Window root = DefaultRootWindow(display);
    // With False, XInternAtom creates the atom when the server does not know it yet.
    return countEmbedded(display, root, root, XInternAtom(display, "_XEMBED_INFO", False));
}
