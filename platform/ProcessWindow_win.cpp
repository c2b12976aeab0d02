/*
 * Walks the top-level windows with EnumWindows and stops at the first one whose owning process is
 * this one.
 */
#include "platform/ProcessWindow.h"

#include <windows.h>

namespace platform {
namespace {

struct Search
{
    DWORD processId;
    HWND found;
};

BOOL CALLBACK checkWindow(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<Search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId)
        return TRUE;
    search->found = window;
    // Returning FALSE ends the enumeration, so later windows of this process are never considered.
    return FALSE;
}

} // namespace

uintptr_t firstWindowOfProcess()
{
    Search search{GetCurrentProcessId(), nullptr};
    EnumWindows(checkWindow, reinterpret_cast<LPARAM>(&search));
    return reinterpret_cast<uintptr_t>(search.found);
}

} // namespace platform
