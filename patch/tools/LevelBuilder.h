// The publisher's side of patch levels: the difference between two installation trees as one
// level archive, a whole patch host folder from a list of levels, and the signatures of the
// files a host serves.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One regular file of an installation tree.
struct TreeFile
{
    std::string gameName; // relative, '\' separated, the case as found on disk
    std::string path;     // host path
    uint64_t size = 0;
};

// Files of a tree keyed by their game name in lower case (the game folder ignores case). The
// installed version file, which every launcher writes itself, is left out. False with `error`
// for trees holding symbolic links or two names that differ only in case.
bool ScanInstallationTree(const std::string& root, std::map<std::string, TreeFile>& files,
                          std::string& error);

struct LevelDifference
{
    std::vector<TreeFile> added;
    std::vector<TreeFile> changed;
    std::vector<std::string> deleted; // game names of the old tree
    uint64_t unchanged = 0;
};

bool CompareInstallationTrees(const std::string& oldTree, const std::string& newTree,
                              LevelDifference& difference, std::string& error);

struct LevelArchive
{
    std::string archivePath;     // <folder>/<from>.zip
    std::string versionFilePath; // <folder>/<first four of from>OrvVerInfo_New.ver
    // Names the version file of `to` carries inside the archive: the one of `from` last.
    std::vector<std::string> versionFileNames;
    LevelDifference difference;
    uint64_t storedEntries = 0;
    uint64_t deflatedEntries = 0;
    // The new tree brought a new launcher: it went in as "Tolvane.new" (the running launcher
    // cannot be overwritten; the self-update helper puts the new copy in place).
    bool newLauncher = false;
};

// Writes the archive that brings level `from` (installed as `oldTree`) to `to` (`newTree`) and
// the server version file naming `to`, both into `folder`. Versions are version texts
// (IsVersionText) and `to` comes after `from`. A launcher run reads the archive's version file
// under the name the level it started at gave it, so the archive carries it under the name of
// `from` and of each of `earlierLevels` (levels a run reaching this archive may have started
// at) whose first four characters differ.
bool MakeLevel(const std::string& oldTree, const std::string& newTree, const std::string& from,
               const std::string& to, const std::string& folder, LevelArchive& level, std::string& error,
               const std::vector<std::string>& earlierLevels = {});

// The closing report of a level: counts, files written, and the deleted files, which the
// archive format cannot remove from players' folders.
std::string DescribeLevel(const std::string& from, const std::string& to, const LevelArchive& level);

struct PublishedLevel
{
    std::string version;
    std::string tree;
};

// Reads a levels list: one "VERSION TREE" pair per line, oldest first, each VERSION a version text
// (IsVersionText) greater than the one before; blank lines and lines starting with '#' are
// skipped; a relative TREE is taken from the list's own folder.
bool ReadLevelList(const std::string& listFile, std::vector<PublishedLevel>& levels, std::string& error);

struct PublishOptions
{
    std::vector<std::string> channels{"jscs"};
    std::string signingKey; // PEM file of an Ed25519 private key; empty: no signatures
    // Also publish "base-<first level>.zip", the whole first tree, so that files no level
    // changed can be repaired.
    bool fullBase = false;
};

// Lays out `host`: pc/<channel folder>/ with one archive per step between consecutive levels
// (each carrying its version file under the names of all levels up to its own, MakeLevel), the
// server version file naming the newest level under the name of every level's first four
// characters, and for every level "<LEVEL>.manifest" describing the tree at that level;
// signatures beside them when a key is given. The report lists what was written.
bool PublishLevels(const std::vector<PublishedLevel>& levels, const std::string& host,
                   const PublishOptions& options, std::string& report, std::string& error);

// Signs every archive, server version file and manifest under `host`/pc/*/ (".sig" beside each; the
// signed name is the path below `host`). `publicKey` receives the Base64 key for the launcher.
bool SignHostFolder(const std::string& host, const std::string& privateKeyFile,
                    std::vector<std::string>& signedFiles, std::string& publicKey, std::string& error);
