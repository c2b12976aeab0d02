// Loading shared libraries at run time by their Windows module names.
#pragma once

#include <string>

namespace platform {

using ModuleHandle = void*;

// Loads the module; `windowsName` ("GrallicGXExecutive.dll") is mapped to the host's name
// and looked up in the game folder first.
ModuleHandle loadModule(const std::string& windowsName);
void* moduleSymbol(ModuleHandle module, const char* symbol);
void freeModule(ModuleHandle module);
std::string lastModuleError();

// Full file name of the loaded module that holds `address` (for a library: its own file, found
// from one of its functions); empty when unknown.
std::string moduleFileNameOf(const void* address);
// Loads a module by its full file name, without any name mapping (a library taking one more
// reference on itself so that it stays loaded).
ModuleHandle loadModuleFile(const std::string& path);

} // namespace platform
