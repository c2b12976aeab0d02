// The engine stand-in's pack file: opened from any bytes, every entry read as stored and inflated.
#include "tests/fuzz/FuzzSupport.h"

#include "outside/engine/PackFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::writeScratchFile("input.pak", data, size);
    grallic_pack::Reader reader;
    if (!reader.open(file))
        return 0;
    size_t tried = 0;
    for (const grallic_pack::Entry& entry : reader.entries()) {
        if (++tried > 64)
            break;
        std::string out;
        reader.readStored(entry, out);
        reader.readContent(entry, out);
        (void)reader.find(entry.name);
    }
    return 0;
}
