// The engine stand-in's pack file: opened from any bytes, every entry read as stored and inflated.
#include "tests/fuzz/FuzzSupport.h"

#include "outside/engine/PackFormat.h"

#include <string>

namespace {

void put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint64_t get64(const std::string& bytes, size_t at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Mutations rarely keep the header's and the index's CRC-32 right, which would stop nearly every
// input at the first check; a copy with both checksums set to match reaches the index and entry
// checks behind them.
std::string withChecksumsFixed(std::string bytes)
{
    if (bytes.size() < grallic_pack::kHeaderSize)
        return bytes;
    const uint64_t indexOffset = get64(bytes, 16), indexSize = get64(bytes, 24);
    if (indexOffset <= bytes.size() && indexSize <= bytes.size() - indexOffset)
        put32(bytes, 32, grallic_pack::crc32Of(bytes.data() + indexOffset, indexSize));
    put32(bytes, 36, grallic_pack::crc32Of(bytes.data(), 36));
    return bytes;
}

void readPack(const std::string& bytes)
{
    const std::string file =
        fuzz::writeScratchFile("input.pak", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    grallic_pack::Reader reader;
    if (!reader.open(file))
        return;
    size_t tried = 0;
    for (const grallic_pack::Entry& entry : reader.entries()) {
        if (++tried > 64)
            break;
        std::string out;
        reader.readStored(entry, out);
        reader.readContent(entry, out);
        (void)reader.find(entry.name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readPack(bytes);
    readPack(withChecksumsFixed(bytes));
    return 0;
}
