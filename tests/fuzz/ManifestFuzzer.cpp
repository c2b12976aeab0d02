// The manifest of a published level as it arrives from the patch host: read from any bytes; what
// is read is written again and must read back to the same text.
#include "patch/manifest/Manifest.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    patch::Manifest manifest;
    std::string error;
    if (!patch::ReadManifest(text, manifest, error))
        return 0;
    // One text per manifest: a manifest that is read is the writer's own text, byte for byte.
    if (patch::WriteManifest(manifest) != text)
        std::abort();
    return 0;
}
