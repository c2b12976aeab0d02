/*
 * Builds a folder's list of children and walks it in pre-order. Each folder is yielded first, then
 * its children in insertion order, with a sub-folder walked fully before the next sibling.
 */
#include "patch/packing/DirectoryName.h"

CDirectoryName::CDirectoryName(std::string name, CDirectoryName* parent)
    : CFileName(std::move(name), true, parent)
{
}

CFileName* CDirectoryName::addFile(std::string name)
{
    m_children.push_back(std::make_unique<CFileName>(std::move(name), false, this));
    return m_children.back().get();
}

CDirectoryName* CDirectoryName::addFolder(std::string name)
{
    auto folder = std::make_unique<CDirectoryName>(std::move(name), this);
    CDirectoryName* raw = folder.get();
    m_children.push_back(std::move(folder));
    return raw;
}

void CDirectoryName::rewind()
{
    // Every folder below is reset too, because next() leaves each visited folder's position at its
    // end.
    m_position = -1;
    for (const auto& child : m_children) {
        if (child->isFolder())
            static_cast<CDirectoryName*>(child.get())->rewind();
    }
}

FindKind CDirectoryName::next(std::string& relativePath)
{
    // Example: a root holding file f and then folder a with file g yields the root (empty path),
    // "f", "a\", "a\g", then kFindEnd. A folder child is advanced past only once its own walk
    // ends.
    if (m_position < 0) {
        m_position = 0;
        relativePath = this->relativePath();
        return kFindFolder;
    }
    while (static_cast<size_t>(m_position) < m_children.size()) {
        CFileName* child = m_children[static_cast<size_t>(m_position)].get();
        if (!child->isFolder()) {
            ++m_position;
            relativePath = child->relativePath();
            return kFindFile;
        }
        const FindKind kind = static_cast<CDirectoryName*>(child)->next(relativePath);
        if (kind != kFindEnd)
            return kind;
        ++m_position;
    }
    return kFindEnd;
}
