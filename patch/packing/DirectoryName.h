// A folder of a scanned tree: its children in the order they were found, and a position for
// walking the tree in pre-order (the folder, then each child; a sub-folder with all of its own).
#pragma once

#include "patch/packing/FileName.h"

#include <memory>
#include <vector>

// What a step of the walk yields.
enum FindKind
{
    kFindEnd = 0,
    kFindFile = 1,
    kFindFolder = 2,
};

class CDirectoryName : public CFileName
{
public:
    CDirectoryName(std::string name, CDirectoryName* parent);

    CFileName* addFile(std::string name);
    CDirectoryName* addFolder(std::string name);
    const std::vector<std::unique_ptr<CFileName>>& children() const { return m_children; }

    // Starts the walk over (for this folder and everything below it).
    void rewind();
    // The next entry of the pre-order walk and its relative path; kFindEnd when done.
    FindKind next(std::string& relativePath);

private:
    std::vector<std::unique_ptr<CFileName>> m_children;
    // -1: the folder itself comes next; otherwise the child being walked.
    long m_position = -1;
};
