// The version texts: the installed "SelkaVerInfo.ver", the server's version reply, and the
// version file inside a patch, each read from any bytes and compared.
#include "tests/fuzz/FuzzSupport.h"

#include "patch/LauncherLog.h"
#include "patch/PatchState.h"
#include "patch/VersionFiles.h"

#include <cstring>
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
    // The server's reply, cut the way the run cuts it, against the installed version.
    const size_t n = std::min(size, sizeof state.serverVersion - 1);
    std::memcpy(state.serverVersion, data, n);
    state.serverVersion[n] = '\0';
    (void)IsPatchNeeded(state.serverVersion, state.installedVersion);
    (void)ServerVersionFileName(state.serverVersion);
    return 0;
}
