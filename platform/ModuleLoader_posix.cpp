#include "platform/ModuleLoader.h"

#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/ProgramNames.h"

#include <dlfcn.h>

namespace platform {

namespace {
thread_local std::string t_lastError;
}

ModuleHandle loadModule(const std::string& windowsName)
{
    std::string path = resolveGamePath(hostProgramName(windowsName));
    // The game folder's copy first, as Windows looks in the application folder first.
    if (path.find('/') == std::string::npos && fileExists(path))
        path = "./" + path;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        t_lastError = error ? error : "unknown error";
    }
    return handle;
}

void* moduleSymbol(ModuleHandle module, const char* symbol)
{
    if (!module)
        return nullptr;
    return ::dlsym(module, symbol);
}

void freeModule(ModuleHandle module)
{
    if (module)
        ::dlclose(module);
}

std::string lastModuleError()
{
    return t_lastError;
}

std::string moduleFileNameOf(const void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

ModuleHandle loadModuleFile(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        t_lastError = error ? error : "unknown error";
    }
    return handle;
}

} // namespace platform
