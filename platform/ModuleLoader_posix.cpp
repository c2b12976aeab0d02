#include "platform/ModuleLoader.h"

#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/ProgramNames.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <string>
#include <vector>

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

// The folders the system loader searches for a bare library name loaded from this module (the
// program or library this code is linked into), in its order: the module's run path (its own
// folder for a library built with "$ORIGIN"), LD_LIBRARY_PATH, the system's folders.
std::vector<std::string> ownSearchFolders()
{
    Dl_info info{};
    link_map* own = nullptr;
    if (!::dladdr1(reinterpret_cast<const void*>(&ownSearchFolders), &info, reinterpret_cast<void**>(&own),
                   RTLD_DL_LINKMAP) ||
        !own)
        return {};
    // The program itself has an empty name in the loader's list.
    void* handle = ::dlopen(own->l_name[0] ? own->l_name : nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return {};
    std::vector<std::string> folders;
    Dl_serinfo size{};
    if (::dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::unique_ptr<Dl_serinfo, decltype(&std::free)> list(
            static_cast<Dl_serinfo*>(std::malloc(size.dls_size)), &std::free);
        if (list) {
            list->dls_size = size.dls_size;
            list->dls_cnt = size.dls_cnt;
            if (::dlinfo(handle, RTLD_DI_SERINFO, list.get()) == 0)
                for (unsigned int i = 0; i < list->dls_cnt; ++i)
                    folders.emplace_back(list->dls_serpath[i].dls_name);
        }
    }
    ::dlclose(handle);
    return folders;
}

// The loader searches a bare name along the run path of the module that calls dlopen. A library
// that wraps dlopen (a sanitizer's runtime, an overlay or capture layer preloaded into a game)
// becomes that caller, and the search no longer sees this module's run path: a library shipped
// beside the adapter would not be found. So the search is made here, along this module's own
// folders, and the library found is loaded by its full path.
std::string findOnOwnSearchPath(const std::string& name)
{
    for (const std::string& folder : ownSearchFolders()) {
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (fileExists(path))
            return path;
    }
    return name;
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
    if (path.find('/') == std::string::npos) {
        // The game folder's copy first, as Windows looks in the application folder first.
        if (fileExists(path)) {
            path = "./" + path;
        } else {
            // A library already loaded under this name is the one the loader would return.
            if (ModuleHandle loaded = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
                return loaded;
            path = findOnOwnSearchPath(path);
        }
    }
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
