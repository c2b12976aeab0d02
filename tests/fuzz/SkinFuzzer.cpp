// The skin file "system\setting.cfg" as a publisher or a damaged installation may leave it.
#include "tests/fuzz/FuzzSupport.h"

#include "launcher/LauncherSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A name relative to the game folder, as the launcher passes it (an absolute one would have
    // every folder above matched without regard to case, on every input).
    fuzz::enterScratchFolder();
    fuzz::writeScratchFile("setting.cfg", data, size);
    LauncherSettings settings;
    settings.loadSkin("setting.cfg");
    (void)settings.skinImagePath(settings.imageBackground);
    return 0;
}
