/*
 * Fetches one level's manifest from a patch folder. It accepts the manifest only when four things
 * hold: the body arrives whole within the size cap, `FetchVersionText` raises no signature refusal
 * under the host policy, the text parses, and the manifest names the level asked for. The request
 * keeps the caller's connection settings but always receives the body in memory. The stop flag is
 * checked before, during and after the transfer.
 */
#include "patch/repair/RepairManifest.h"

#include "patch/extract/Staging.h"

namespace patch {

std::string ManifestUrl(const std::string& folderUrl, const std::string& level)
{
    // `folderUrl` must already end in '/', because the file name is appended directly.
    return folderUrl + ManifestFileName(level);
}

bool FetchManifest(const HttpRequest& like, const std::string& folderUrl, const std::string& level,
                   const PatchHostPolicy& policy, Manifest& manifest, std::string& problem,
                   const std::atomic<bool>* stop)
{
    HttpRequest request = like;
    request.url = ManifestUrl(folderUrl, level);
    // Writing to a file, a byte range and a body sink are all cleared, so the whole manifest comes
    // back in `outcome.body`.
    request.outputFile.clear();
    request.range.clear();
    request.bodySink = nullptr;
    // A slow host must not hold a closing window: the request, and the signature's after it,
    // ask this before every block and at least once a second while nothing comes.
    request.progress = [stop](int64_t, int64_t, int64_t, int64_t) { return !extract::stopRequested(stop); };
    request.maxBodyBytes = kManifestMaxBytes;
    std::string refusal;
    if (extract::stopRequested(stop)) {
        problem = "stopped";
        return false;
    }
    const TransferOutcome outcome = FetchVersionText(request, SignedNameOfUrl(request.url), policy, refusal);
    // A stop during the transfer is reported as "stopped" rather than as whatever failure the cut
    // request produced.
    if (extract::stopRequested(stop)) {
        problem = "stopped";
        return false;
    }
    if (!outcome.success) {
        // The problem is chosen in a fixed order: an oversized body first, then a signature
        // refusal, then a plain transfer failure.
        problem = outcome.resultName == "TOO_LARGE" ? "the manifest is refused: " + outcome.error.message
                  : !refusal.empty()
                      ? "the manifest's signature is refused: " + refusal
                      : "cannot fetch " + request.url + ": " + outcome.resultName + ", " + outcome.statusText;
        return false;
    }
    Manifest read;
    std::string error;
    if (!ReadManifest(outcome.body, read, error)) {
        problem = "the manifest cannot be read: " + error;
        return false;
    }
    if (read.level != level) {
        problem = "the manifest describes level " + read.level + ", not the installed " + level;
        return false;
    }
    // `manifest` is assigned only here, so every failure above leaves the caller's copy untouched.
    manifest = std::move(read);
    return true;
}

} // namespace patch
