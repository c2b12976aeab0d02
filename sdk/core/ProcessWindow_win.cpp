/*
 * Finds the first top-level window owned by this process. EnumWindows walks every top-level window
 * and calls a callback that compares each window's owning process with this one.
 */
#include "ProcessWindow.h"

#include <windows.h>

namespace sdk {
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
    // FALSE stops the enumeration at the first match. When nothing matches, found stays null and
    // the result is 0.
    return FALSE;
}

} // namespace

quintptr firstWindowOfProcess()
{
    Search search{GetCurrentProcessId(), nullptr};
    EnumWindows(checkWindow, reinterpret_cast<LPARAM>(&search));
    return reinterpret_cast<quintptr>(search.found);
}

} // namespace sdk
