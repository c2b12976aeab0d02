// The patch archive as it arrives from the patch host: the ZIP reader on any bytes, every entry
// extracted through the reader, then the whole archive extracted into an empty game folder.
#include "tests/fuzz/FuzzSupport.h"

#include "patch/extract/ExtractPatch.h"
#include "patch/zip/ZipReader.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::clearScratchFolder();
    const std::string archive = fuzz::writeScratchFile("patch.zip", data, size);
    {
        ZipReader reader;
        if (reader.open(archive)) {
            ZipSource source(reader);
            FILE* sink = std::fopen("/dev/null", "wb");
            size_t tried = 0;
            for (const ZipEntry& entry : reader.entries()) {
                if (++tried > 64 || !source.isOpen() || !sink)
                    break;
                std::string error;
                (void)entry.isDirectory();
                (void)entry.isSymbolicLink();
                reader.extract(entry, source, sink, error);
            }
            if (sink)
                std::fclose(sink);
        }
    }
    ExtractOptions options;
    options.log = [](const char*) {};
    options.workers = 1;
    std::string reason;
    options.failureReason = &reason;
    ExtractPatch(archive, fuzz::scratchFolder() + "/game", options);
    return 0;
}
