#include "platform/ModuleLoader.h"

#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/ProgramNames.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>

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
} // namespace

ModuleHandle loadModuleFile(const std::string& hostPath)
{
    void* handle = ::dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        setLastError(error ? error : "unknown error");
    }
    return handle;
}

ModuleHandle loadModule(const std::string& windowsName)
{
    std::string path = resolveGamePath(hostProgramName(windowsName));
    // The game folder's copy first, as Windows looks in the application folder first.
    if (path.find('/') == std::string::npos && fileExists(path))
        path = "./" + path;
    return loadModuleFile(path);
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
    return std::string(t_lastError);
}

std::string moduleFolder(const void* address)
{
    // The loader keeps the name the module was opened by, which may be relative.
    const std::string name = moduleFileNameOf(address);
    char* absolute = name.empty() ? nullptr : ::realpath(name.c_str(), nullptr);
    if (!absolute)
        return std::string();
    const std::string path = absolute;
    std::free(absolute);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string moduleFileNameOf(const void* address)
{
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

} // namespace platform
