/*
 * Fills the CDirectoryName tree that CYHFileFind walks from listings of the host folder that a
 * game-folder name resolves to. scanInto lists one folder completely, recording files and
 * sub-folders as asked, and only then descends into the recorded sub-folders.
 */
#include "patch/packing/YHFileFind.h"

#include "platform/GamePath.h"

#include <filesystem>

namespace fs = std::filesystem;

CYHFileFind::CYHFileFind() : m_root(std::make_unique<CDirectoryName>(std::string(), nullptr)) {}

bool CYHFileFind::scan(const std::string& folder, bool files, bool folders)
{
    // A fresh root replaces the earlier tree, so a second scan drops its entries and starts a new
    // walk.
    m_root = std::make_unique<CDirectoryName>(folder, nullptr);
    return scanInto(platform::resolveGamePath(folder), *m_root, files, folders);
}

bool CYHFileFind::scanInto(const std::string& hostPath, CDirectoryName& folder, bool files, bool folders)
{
    std::error_code ec;
    fs::directory_iterator it(hostPath, ec);
    if (ec)
        return false;
    std::vector<std::pair<CDirectoryName*, std::string>> subFolders;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statError;
        // A linked folder is not walked: it may lead outside the game folder or in a circle.
        const bool linked = entry.is_symlink(statError);
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(statError)) {
            if (folders && !linked)
                subFolders.emplace_back(folder.addFolder(name), entry.path().string());
        } else if (entry.is_regular_file(statError)) {
            if (files)
                folder.addFile(name);
        }
    }
    for (const auto& [child, path] : subFolders)
        scanInto(path, *child, files, folders);
    // Only this folder's own listing decides the answer.
    return !ec;
}
