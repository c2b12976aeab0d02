// The skin file "system\setting.cfg" as a publisher or a damaged installation may leave it.
#include "tests/fuzz/FuzzSupport.h"

#include "launcher/LauncherSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = fuzz::writeScratchFile("setting.cfg", data, size);
    LauncherSettings settings;
    settings.loadSkin(file);
    (void)settings.skinImagePath(settings.imageBackground);
    return 0;
}
