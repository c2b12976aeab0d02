// Scans a folder of the game folder into a tree and walks it: the folder itself (kind 2, empty
// path), then in pre-order each file (kind 1) and sub-folder (kind 2, path ending in "\"), with
// paths relative to the scanned folder. The scan names folders relative to the game folder and
// never changes the process's working directory, so other threads may work with files meanwhile.
#pragma once

#include "patch/packing/DirectoryName.h"

#include <memory>
#include <string>

class CYHFileFind
{
public:
    CYHFileFind();

    // Scans `folder` (a game-folder name such as "Data\3DData", matched without regard to case).
    // `files`: record files; `folders`: record sub-folders. Recorded sub-folders are scanned the
    // same way (one that cannot be listed stays empty). False when `folder` itself cannot be
    // listed completely.
    bool scan(const std::string& folder, bool files, bool folders);

    FindKind next(std::string& relativePath) { return m_root->next(relativePath); }
    void rewind() { m_root->rewind(); }
    const CDirectoryName& root() const { return *m_root; }

private:
    bool scanInto(const std::string& hostPath, CDirectoryName& folder, bool files, bool folders);

    std::unique_ptr<CDirectoryName> m_root;
};
