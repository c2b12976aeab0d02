#include "platform/MessageHook.h"

#include <windows.h>

namespace platform {

namespace {

HHOOK g_hook = nullptr;
MessageHookCallback g_serve = nullptr;

LRESULT CALLBACK getMessageProc(int code, WPARAM removal, LPARAM message)
{
    // Only messages leaving the queue: a PeekMessage that merely looks must not run events twice.
    if (code == HC_ACTION && removal == PM_REMOVE && g_serve)
        g_serve();
    return ::CallNextHookEx(g_hook, code, removal, message);
}

} // namespace

bool installMessageHook(MessageHookCallback serve)
{
    if (g_hook)
        return true;
    g_serve = serve;
    g_hook = ::SetWindowsHookExW(WH_GETMESSAGE, getMessageProc, nullptr, ::GetCurrentThreadId());
    if (!g_hook)
        g_serve = nullptr;
    return g_hook != nullptr;
}

void removeMessageHook()
{
    if (g_hook)
        ::UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    g_serve = nullptr;
}

} // namespace platform
