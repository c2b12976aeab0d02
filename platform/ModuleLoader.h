// Loading shared libraries at run time by their Windows module names.
#pragma once

#include <string>

namespace platform {

using ModuleHandle = void*;

// Loads the module; `windowsName` ("GrallicGXExecutive.dll") is mapped to the host's name
// and looked up in the game folder first. On POSIX a bare name is then searched along the
// folders the system loader gives the program or library this code is linked into (its run
// path, LD_LIBRARY_PATH, the system's folders), also when another library wraps dlopen.
ModuleHandle loadModule(const std::string& windowsName);
// Loads the module file at `hostPath` exactly as named (no name mapping, no search).
ModuleHandle loadModuleFile(const std::string& hostPath);
void* moduleSymbol(ModuleHandle module, const char* symbol);
void freeModule(ModuleHandle module);
std::string lastModuleError();

// Absolute folder, with a trailing separator, of the loaded module (program or library) whose
// code or data holds `address`; empty when it cannot be told. A library finds the modules it
// ships with this way, wherever the process was started.
std::string moduleFolder(const void* address);
// Full file name of the loaded module that holds `address` (for a library: its own file, found
// from one of its functions), as the loader knows it; empty when unknown.
std::string moduleFileNameOf(const void* address);

} // namespace platform
