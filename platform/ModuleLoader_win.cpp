#include "platform/ModuleLoader.h"

#include "platform/GamePath.h"
#include "platform/ProgramNames.h"

#include <algorithm>
#include <windows.h>

namespace platform {

namespace {
// A plain character array: a thread_local with a destructor would leave a call into this code
// behind at thread exit, and a library that uses the loader (the engine's executive loads its
// file storage) may be unloaded long before that.
thread_local char t_lastError[512];

void setLastError(const std::string& text)
{
    const size_t n = std::min(text.size(), sizeof t_lastError - 1);
    text.copy(t_lastError, n);
    t_lastError[n] = '\0';
}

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

ModuleHandle loadModuleFile(const std::string& hostPath)
{
    HMODULE module = ::LoadLibraryA(hostPath.c_str());
    if (!module)
        setLastError(describe(::GetLastError()));
    return reinterpret_cast<ModuleHandle>(module);
}

ModuleHandle loadModule(const std::string& windowsName)
{
    // A bare name is searched in the application's folder first, which is the game folder.
    return loadModuleFile(resolveGamePath(hostProgramName(windowsName)));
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
    return std::string(t_lastError);
}

std::string moduleFolder(const void* address)
{
    const std::string full = moduleFileNameOf(address);
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

std::string moduleFileNameOf(const void* address)
{
    // A null address would name the program itself.
    if (!address)
        return std::string();
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<const char*>(address), &module))
        return std::string();
    char name[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(module, name, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(name, n) : std::string();
}

} // namespace platform
