// Helpers shared by the fuzz targets: a scratch folder that lives as long as the target process
// and is emptied between inputs, and writing an input into a file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The process's own scratch folder under the system temporary folder, created on first use and
// removed when the process ends. `enter` makes it the current folder (the launcher's parsers read
// names relative to the game folder).
const std::string& scratchFolder();
void enterScratchFolder();

// Removes everything inside the scratch folder, keeping the folder.
void clearScratchFolder();

// Writes `size` bytes to `name` inside the scratch folder; returns the full path.
std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size);

} // namespace fuzz
