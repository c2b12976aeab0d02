// The version texts: the installed "SelkaVerInfo.ver", the server's version reply, and the
// version file inside a patch, each read from any bytes and compared.
#include "tests/fuzz/FuzzSupport.h"

#include "patch/LauncherLog.h"
#include "patch/sequence/PatchState.h"
#include "patch/sequence/PatchTexts.h"
#include "patch/version/VersionFiles.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The launcher log goes nowhere: it would grow by a line per input.
    static const bool quiet = (setLauncherLogPathForTesting("/dev/null"), true);
    (void)quiet;
    fuzz::enterScratchFolder();
    fuzz::clearScratchFolder();
    fuzz::writeScratchFile(kInstalledVersionFile, data, size);
    PatchState state{};
    if (ReadInstalledVersion(state) == InstalledVersionRead::Ok) {
        // The patch's own version file carries the same bytes; its name comes from them.
        const std::string name = state.serverVersionFileName;
        if (!name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
            name != "." && name != "..")
            fuzz::writeScratchFile(name, data, size);
        ReadArchiveVersion(state);
    }
    // The server's reply, trimmed the way the run trims it, against the installed version.
    (void)TrimVersionText(std::string(reinterpret_cast<const char*>(data), size));
    SetServerVersion(state, std::string(reinterpret_cast<const char*>(data), size));
    (void)IsPatchNeeded(state.serverVersion, state.installedVersion);
    (void)ServerVersionFileName(state.serverVersion);
    // The end of a run: what may be recorded of that reply.
    (void)WriteInstalledVersion(state, PatchTexts(), nullptr);
    return 0;
}
