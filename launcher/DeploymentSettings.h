// Where the publisher's data host lives: the root the patch files and the notice page are served
// from, and an optional extra CA bundle for it. Release builds bake a default root in; a
// "./debugcfg.ini" beside the launcher may point a test or staging installation elsewhere.
#pragma once

#include <string>

struct PatchState;

struct DeploymentSettings
{
    // Scheme and host (and optional folder), always ending in "/".
    std::string dataRoot;
    // PEM file of extra CA certificates trusted for the data host; empty: the system's store.
    std::string caFile;
    // Opt-in: an interrupted patch download continues at the next attempt (key "resume").
    bool resumeDownloads = false;
    // Opt-in: Base64 Ed25519 public key that patch archives and server version files must be
    // signed with (key "patchPublicKey"); empty: no signatures are asked for.
    std::string patchPublicKey;
    // Whether the window shows the publisher's news page (key "noticePage"; "0" switches it off).
    bool noticePage = true;
    // Opt-in: at every start, once the patches are in, the installed files are checked against
    // the level's manifest (sizes and times, a hash only where they differ) and what is damaged
    // is repaired before the launcher reports ready (key "quickCheck").
    bool quickCheckAtStart = false;
};

// The root every build carries unless "./debugcfg.ini" overrides it (-DSELKA_DATA_ROOT=...).
const char* defaultDataRoot();

// Reads keys "dataRoot", "caFile", "resume", "patchPublicKey", "noticePage" and "quickCheck" of
// section "Config" in "./debugcfg.ini"; the build's defaults stand where a key is absent or empty.
DeploymentSettings readDeploymentSettings();

// The publisher's news page shown in the launcher window; empty when the deployment has none.
std::string noticeUrl(const DeploymentSettings& settings);

// Folder of the patch files for `channel`: the root, "pc/" and the channel folder.
std::string patchBaseUrl(const DeploymentSettings& settings, const std::string& channel);

// The start of a run, before its window opens: the old "SelkaLauncher.log" in the game folder is
// removed, the marker files and "./debugcfg.ini" are read and `state` learns the channel, its
// patch folder, the extra CA file, whether packing runs and the publisher's opt-ins (resumed
// downloads, the patch signing key, the quick check at start). Returns the deployment settings, from
// which the window shows the notice page.
DeploymentSettings prepareRun(PatchState& state);
