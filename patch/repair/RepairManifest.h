// The manifest of the installed level as a repair fetches it: "<LEVEL>.manifest" in the patch
// folder of the host, counted only with a good signature beside it when the host is signed
// (signed under its path below the host's root, as the archives are), and only when it
// describes the level installed.
#pragma once

#include "network/HttpRequest.h"
#include "patch/download/PatchDownload.h"
#include "patch/manifest/Manifest.h"

#include <atomic>
#include <string>

namespace patch {

// The URL of the manifest of `level` in the patch folder `folderUrl` (ending in '/').
std::string ManifestUrl(const std::string& folderUrl, const std::string& level);

// Fetches and reads the manifest of `level` with `like`'s connection settings. False with
// `problem` set when it cannot be fetched, its signature is missing or does not match on a
// signed host, it cannot be read, or it describes another level; `manifest` is then untouched.
// Once `stop` is set (from any thread) the manifest's request, or its signature's, ends within
// a fraction of a second, with the problem "stopped".
bool FetchManifest(const HttpRequest& like, const std::string& folderUrl, const std::string& level,
                   const PatchHostPolicy& policy, Manifest& manifest, std::string& problem,
                   const std::atomic<bool>* stop = nullptr);

} // namespace patch
