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

} // namespace platform
