// A library with the run path "$ORIGIN" that loads modules through the platform loader, as the
// adapter loads the account SDK shipped beside it.
#include "platform/ModuleLoader.h"

#include <string>

extern "C" {

__attribute__((visibility("default"))) void* searchingLibraryLoad(const char* windowsName)
{
    return platform::loadModule(windowsName);
}

__attribute__((visibility("default"))) const char* searchingLibraryLastError()
{
    static thread_local std::string error;
    error = platform::lastModuleError();
    return error.c_str();
}

} // extern "C"
