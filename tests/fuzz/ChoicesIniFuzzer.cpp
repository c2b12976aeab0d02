// The player's saved choices ("system\launcher.sav") and the INI reader behind "debugcfg.ini":
// any bytes read as either, and the saved choices written back.
#include "tests/fuzz/FuzzSupport.h"

#include "launcher/LauncherSettings.h"
#include "launcher/ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Names relative to the game folder, as the launcher passes them.
    fuzz::enterScratchFolder();
    fuzz::writeScratchFile("launcher.sav", data, size);
    const std::string file = "launcher.sav";
    LauncherSettings settings;
    settings.loadChoices(file);
    (void)settings.choicesFileText();

    for (const char* section : {"Config", "config", ""})
        for (const char* key : {"channel", "dataRoot", "caFile", ""})
            for (size_t buffer : {size_t(0), size_t(1), size_t(2), size_t(16), size_t(260)})
                (void)readProfileString(section, key, "fallback", file, buffer);
    return 0;
}
