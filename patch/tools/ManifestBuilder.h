// The publisher's side of level manifests: the manifest of an installation tree, each file
// located in the newest published archive that brings its bytes, and the full archive of a
// base tree that makes files no level changed repairable.
#pragma once

#include "patch/manifest/Manifest.h"

#include <string>
#include <vector>

// Whether `gameName` goes into a manifest: the launcher and the self-update helper (which repair
// never touches), and packs that packing writes on the player's machine, stay out.
bool BelongsInManifest(const std::string& gameName);

// The archives a level's files may come from, oldest first: a later archive's entry replaces
// an earlier one of the same name (case ignored).
struct ManifestArchiveFile
{
    std::string name; // on the host, beside the manifest
    std::string path; // where it is now
};

// The manifest of the tree at `tree` as level `level`. Files are hashed; each is located in the
// newest of `archives` holding an entry of its name, whose size and CRC-32 must then match the
// file (anything else means a tree changed while publishing). False with `error`.
bool BuildManifest(const std::string& tree, const std::string& level,
                   const std::vector<ManifestArchiveFile>& archives, patch::Manifest& manifest,
                   std::string& error);

// Writes every file of the tree at `tree` that belongs in a manifest into the archive `path`.
bool WriteBaseArchive(const std::string& tree, const std::string& path, std::string& error);
