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
};

// The root every build carries unless "./debugcfg.ini" overrides it (-DSELKA_DATA_ROOT=...).
const char* defaultDataRoot();

// Reads keys "dataRoot" and "caFile" of section "Config" in "./debugcfg.ini".
DeploymentSettings readDeploymentSettings();

// The publisher's news page shown in the launcher window.
std::string noticeUrl(const DeploymentSettings& settings);

// Folder of the patch files for `channel`: the root, "pc/" and the channel folder.
std::string patchBaseUrl(const DeploymentSettings& settings, const std::string& channel);

// The start of a run, before its window opens: the old "SelkaLauncher.log" in the game folder is
// removed, the marker files and "./debugcfg.ini" are read and `state` learns the channel, its
// patch folder, the extra CA file and whether packing runs. Returns the deployment settings, from
// which the window shows the notice page.
DeploymentSettings prepareRun(PatchState& state);
