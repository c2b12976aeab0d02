#include "platform/ModuleLoader.h"

#include "platform/GamePath.h"
#include "platform/ProgramNames.h"

#include <windows.h>

namespace platform {

namespace {
thread_local std::string t_lastError;

std::string describe(DWORD error)
{
    char* text = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : std::string();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "error " + std::to_string(error) + (message.empty() ? std::string() : ": " + message);
}
} // namespace

ModuleHandle loadModule(const std::string& windowsName)
{
    // A bare name is searched in the application's folder first, which is the game folder.
    HMODULE module = ::LoadLibraryA(resolveGamePath(hostProgramName(windowsName)).c_str());
    if (!module)
        t_lastError = describe(::GetLastError());
    return reinterpret_cast<ModuleHandle>(module);
}

void* moduleSymbol(ModuleHandle module, const char* symbol)
{
    if (!module)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), symbol));
}

void freeModule(ModuleHandle module)
{
    if (module)
        ::FreeLibrary(static_cast<HMODULE>(module));
}

std::string lastModuleError()
{
    return t_lastError;
}

std::string moduleFileNameOf(const void* address)
{
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const char*>(address), &module))
        return std::string();
    char name[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(module, name, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(name, n) : std::string();
}

ModuleHandle loadModuleFile(const std::string& path)
{
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (!module)
        t_lastError = describe(::GetLastError());
    return reinterpret_cast<ModuleHandle>(module);
}

} // namespace platform
