/*
 * Forwards to ReadPackEntry, so reads need the engine that EnsurePackingEngine loads into the
 * process-wide state.
 */
#include "patch/repair/EnginePacks.h"

#include "patch/packing/ResourcePacking.h"

namespace patch {

bool EnginePackEntries::readEntry(const std::string& packName, const std::string& entryName,
                                  const std::function<bool(const void* data, size_t size)>& sink)
{
    return ReadPackEntry(packName, entryName, sink);
}

} // namespace patch
