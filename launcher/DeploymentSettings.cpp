/*
 * Builds the deployment settings from build-time macros and the optional debug profile, then
 * copies them, along with the marker files, into the patch state at the start of a run. Each macro
 * below gives the value used when the profile lacks a key or leaves it empty.
 * readDeploymentSettings reads each key once. noticeUrl and patchBaseUrl build addresses from the
 * result. prepareRun ties these together for the launcher's start.
 */
#include "launcher/DeploymentSettings.h"

#include "launcher/LauncherSettings.h"
#include "launcher/ProfileFile.h"
#include "patch/sequence/PatchSequence.h"
#include "patch/sequence/PatchState.h"
#include "platform/GamePath.h"

#include <cstdio>

#ifndef SELKA_PATCH_PUBLIC_KEY
// A build sets these with -D. The fallbacks here leave resumed downloads off, the notice page on
// and the quick check off.
#define SELKA_PATCH_PUBLIC_KEY ""
#endif
#ifndef SELKA_RESUME_DOWNLOADS
#define SELKA_RESUME_DOWNLOADS 0
#endif
#ifndef SELKA_NOTICE_PAGE
#define SELKA_NOTICE_PAGE 1
#endif
#ifndef SELKA_QUICK_CHECK
#define SELKA_QUICK_CHECK 0
#endif
#ifndef SELKA_DATA_ROOT
#define SELKA_DATA_ROOT "https://patch.selka-online.example/"
#endif

namespace {
constexpr const char* kDebugConfig = "./debugcfg.ini";

// An empty root stays empty, so the caller can still detect it. "a/b" becomes "a/b/", and a root
// already ending in "/" is returned unchanged.
std::string withTrailingSlash(std::string root)
{
    if (!root.empty() && root.back() != '/')
        root += '/';
    return root;
}
} // namespace

const char* defaultDataRoot()
{
    return SELKA_DATA_ROOT;
}

DeploymentSettings readDeploymentSettings()
{
    DeploymentSettings settings;
    // URLs and paths may be longer than the 260-byte buffers of the other launcher keys.
    constexpr size_t kBuffer = 2048;
    settings.dataRoot =
        withTrailingSlash(readProfileString("Config", "dataRoot", defaultDataRoot(), kDebugConfig, kBuffer));
    // A key that is present but empty also falls back to the build's root, so the profile cannot
    // blank out the data host.
    if (settings.dataRoot.empty())
        settings.dataRoot = withTrailingSlash(defaultDataRoot());
    settings.caFile = readProfileString("Config", "caFile", "", kDebugConfig, kBuffer);
    const std::string resume = readProfileString("Config", "resume", "", kDebugConfig, kBuffer);
    // The on/off keys follow one rule: absent or empty takes the build default, "1" means on, and
    // any other text (for example "true" or "yes") means off.
    settings.resumeDownloads = resume.empty() ? SELKA_RESUME_DOWNLOADS != 0 : resume == "1";
    const std::string notice = readProfileString("Config", "noticePage", "", kDebugConfig, kBuffer);
    settings.noticePage = notice.empty() ? SELKA_NOTICE_PAGE != 0 : notice == "1";
    // A build's key can be replaced for a test installation but never switched off.
    settings.patchPublicKey =
        readProfileString("Config", "patchPublicKey", SELKA_PATCH_PUBLIC_KEY, kDebugConfig, kBuffer);
    if (settings.patchPublicKey.empty())
        settings.patchPublicKey = SELKA_PATCH_PUBLIC_KEY;
    const std::string quickCheck = readProfileString("Config", "quickCheck", "", kDebugConfig, kBuffer);
    settings.quickCheckAtStart = quickCheck.empty() ? SELKA_QUICK_CHECK != 0 : quickCheck == "1";
    return settings;
}

std::string noticeUrl(const DeploymentSettings& settings)
{
    if (!settings.noticePage)
        return std::string();
    // The path is appended directly, which relies on dataRoot ending in "/" as
    // readDeploymentSettings guarantees.
    return settings.dataRoot + "pc/home/face.html";
}

std::string patchBaseUrl(const DeploymentSettings& settings, const std::string& channel)
{
    return MakePatchBaseUrl(settings.dataRoot, channel);
}

DeploymentSettings prepareRun(PatchState& state)
{
    // The log is removed before anything in this run can write to it. A missing file makes remove
    // fail, and that result is ignored.
    std::remove(platform::resolveGamePath("./SelkaLauncher.log").c_str());
    const LauncherMarkers markers = readLauncherMarkers();
    const DeploymentSettings deployment = readDeploymentSettings();
    state.channel = markers.channel;
    // The channel comes from the marker files, so the patch folder depends on both sources and
    // must be set after both are read.
    state.patchBaseUrl = patchBaseUrl(deployment, markers.channel);
    state.caFile = deployment.caFile;
    state.packingEnabled = markers.packingEnabled;
    state.resumeDownloads = deployment.resumeDownloads;
    state.patchPublicKey = deployment.patchPublicKey;
    state.quickCheckAtStart = deployment.quickCheckAtStart;
    return deployment;
}
