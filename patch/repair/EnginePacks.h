// Pack entries read through the game engine's file storage, for checking installed packs.
#pragma once

#include "patch/repair/Verify.h"

namespace patch {

// Reads through the process-wide state's engine (EnsurePackingEngine loads it). Pack names are
// game-folder names relative to the current folder, the game folder, as the engine takes them.
class EnginePackEntries : public PackEntryReader
{
public:
    bool readEntry(const std::string& packName, const std::string& entryName,
                   const std::function<bool(const void* data, size_t size)>& sink) override;
};

} // namespace patch
