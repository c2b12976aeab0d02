// Sample game client for Windows (a stand-in for the real game, not shipped), SELKAClient.exe in
// the game folder. Like the game it is a native Win32 program with no Qt of its own: one window and the
// thread's own message loop (GetMessage, TranslateMessage, DispatchMessage). It loads Vantrel.dll with
// LoadLibrary, binds its functions by name and runs the steps of a session file as the X11 client does
// (outside/gameclient/GameSession.cpp): init, login, submit, pay, logout, each awaiting its callback,
// every callback appended to the record. Everything the adapter and the SDKs do reaches it through
// its own loop: the adapter's message hook serves Qt's events whenever the loop takes a message.
//
// Started by the launcher, its whole command line is the launch key (" selkaonline"): the record
// then begins with "argument=[ selkaonline]" and "accepted=true", and the session runs with the
// defaults. Started by hand or by a test it takes options:
//
//     SELKAClient.exe [--session <file>] [--record <file>] [--steps <a,b,...>]
//                     [--adapter <dll>] [--size <width>x<height>] [--close-after <ms>]
//                     [--loop all|window]
//
// SELKA_CLIENT_AUTOCLOSE_MS=<n> closes the window n milliseconds after the last step when the
// launcher started the client (scripted runs). Defaults: "SELKAClient.session", "SELKAClient.record" and
// "Vantrel.dll" in the working folder, a 760x360 window, no closing, a loop over all of the thread's
// messages. "--loop window" takes only the game window's own messages off the queue (GetMessage with the
// window's handle), as some games do: Qt's internal window then never gets its messages dispatched, and only
// the adapter's message hook, which runs on every message the game takes, serves Qt's posted events. Besides
// the callbacks the record gets the game window's rectangle
// ("game window <left>,<top>,<right>,<bottom>", as GetWindowRect reads it) and each SDK window
// shown over it with its rectangle ("sdk window shown <width>x<height> at <left>,<top>"), so a test
// can check where the SDK put its windows against the real Win32 rectangle of the game's window.
#include "outside/gameclient/GameSession.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct ClientWindow
{
    HWND handle = nullptr;
    std::string status;
    std::vector<std::string> callbacks;
    std::string recordFile = kRecordFile;
    unsigned closeAfterMs = 0;
    bool ownMessagesOnly = false;
};

ClientWindow g_window;
std::map<UINT_PTR, TimerTick> g_timers;
UINT_PTR g_lastTimer = 0;

void appendRecord(const std::string& line)
{
    std::ofstream out(g_window.recordFile, std::ios::binary | std::ios::app);
    out << line << "\n";
}

void repaint()
{
    if (g_window.handle)
        ::InvalidateRect(g_window.handle, nullptr, TRUE);
}

void paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(window, &ps);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 255, 255));
    int y = 24;
    auto line = [&](const std::string& text, int step) {
        ::TextOutA(dc, 24, y, text.c_str(), static_cast<int>(text.size()));
        y += step;
    };
    line("Selka Online (sample Win32 client)", 28);
    line(g_window.status, 28);
    for (const std::string& text : g_window.callbacks)
        line(text, 20);
    ::EndPaint(window, &ps);
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    const auto it = g_timers.find(id);
    if (it == g_timers.end())
        return;
    const TimerTick tick = it->second;
    if (!tick())
        stopTimer(static_cast<unsigned>(id));
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

bool closeWindow()
{
    if (g_window.handle)
        ::DestroyWindow(g_window.handle);
    return false;
}

void sessionFinished()
{
    if (g_window.closeAfterMs > 0)
        startTimer(g_window.closeAfterMs, closeWindow);
}

std::string rectangleText(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

struct ShownWindows
{
    DWORD process = 0;
    std::map<std::uintptr_t, std::string>* shown = nullptr;
};

BOOL CALLBACK collectShown(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<ShownWindows*>(data);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    RECT r;
    if (window == g_window.handle || process != search->process || !::IsWindowVisible(window) ||
        !::GetWindowRect(window, &r))
        return TRUE;
    (*search->shown)[reinterpret_cast<std::uintptr_t>(window)] =
        std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " at " +
        std::to_string(r.left) + "," + std::to_string(r.top);
    return TRUE;
}

} // namespace

void showStatus(const std::string& text)
{
    g_window.status = text;
    repaint();
}

void showCallback(const std::string& text)
{
    g_window.callbacks.push_back(text);
    repaint();
}

std::uintptr_t gameWindowId()
{
    return reinterpret_cast<std::uintptr_t>(g_window.handle);
}

// Every visible top-level window of this process but the game's: the SDK's windows and toasts.
std::map<std::uintptr_t, std::string> shownSdkWindows()
{
    std::map<std::uintptr_t, std::string> shown;
    ShownWindows search{::GetCurrentProcessId(), &shown};
    ::EnumWindows(collectShown, reinterpret_cast<LPARAM>(&search));
    return shown;
}

unsigned startTimer(unsigned ms, TimerTick tick)
{
    // A timer of the game window: WM_TIMER comes through the client's own loop (whichever messages
    // it takes), which calls onTimer.
    const UINT_PTR id = ++g_lastTimer;
    if (!::SetTimer(g_window.handle, id, ms, onTimer))
        return 0;
    g_timers[id] = tick;
    return static_cast<unsigned>(id);
}

void stopTimer(unsigned id)
{
    ::KillTimer(g_window.handle, id);
    g_timers.erase(id);
}

void* loadLibrary(const std::string& path, std::string& error)
{
    HMODULE library = ::LoadLibraryA(path.c_str());
    if (!library)
        error = "error " + std::to_string(::GetLastError());
    return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

int main(int argc, char* argv[])
{
    SessionFiles files;
    files.adapter = "Vantrel.dll";
    int width = 760;
    int height = 360;
    // The launcher gives the key as the whole command line, without the program's name.
    const std::string commandLine = ::GetCommandLineA();
    const bool fromLauncher = commandLine == std::string(" ") + SELKA_LAUNCH_KEY;
    for (int i = 1; !fromLauncher && i < argc; i += 2) {
        if (i + 1 == argc)
            return 2;
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--session")
            files.session = value;
        else if (option == "--record")
            files.record = value;
        else if (option == "--steps")
            files.steps = value;
        else if (option == "--adapter")
            files.adapter = value;
        else if (option == "--loop" && (value == "all" || value == "window"))
            g_window.ownMessagesOnly = value == "window";
        else if (option == "--close-after")
            g_window.closeAfterMs = static_cast<unsigned>(std::atoi(value.c_str()));
        else if (option == "--size" && value.find('x') != std::string::npos) {
            width = std::atoi(value.c_str());
            height = std::atoi(value.c_str() + value.find('x') + 1);
        } else {
            return 2;
        }
    }
    // Started by the launcher, the demo's scripted runs close the client as they close the X11 one.
    if (const char* autoClose = std::getenv("SELKA_CLIENT_AUTOCLOSE_MS"); fromLauncher && autoClose)
        g_window.closeAfterMs = static_cast<unsigned>(std::atoi(autoClose));
    g_window.recordFile = files.record;
    std::ofstream(files.record, std::ios::binary | std::ios::trunc)
        << (fromLauncher ? "argument=[" + commandLine + "]\naccepted=true\n"
                         : std::string("client started\n"));

    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = ::CreateSolidBrush(RGB(0x20, 0x30, 0x40));
    windowClass.lpszClassName = L"SelkaWinClient";
    if (!::RegisterClassW(&windowClass))
        return 1;
    g_window.handle =
        ::CreateWindowExW(0, windowClass.lpszClassName, L"Selka Online (sample client)", WS_OVERLAPPEDWINDOW,
                          80, 80, width, height, nullptr, nullptr, instance, nullptr);
    if (!g_window.handle)
        return 1;
    ::ShowWindow(g_window.handle, SW_SHOWNORMAL);
    ::UpdateWindow(g_window.handle);
    RECT rect;
    ::GetWindowRect(g_window.handle, &rect);
    appendRecord("game window " + rectangleText(rect));

    if (!startGameSession(files, sessionFinished)) {
        appendRecord("no session");
        sessionFinished();
    }
    MSG message;
    const HWND taken = g_window.ownMessagesOnly ? g_window.handle : nullptr;
    while (::GetMessageW(&message, taken, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    appendRecord("client closed");
    return 0;
}
