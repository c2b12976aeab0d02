/*
 * Stores a name with its kind and parent, and builds a relative path by joining the names below
 * the root down to this entry.
 */
#include "patch/packing/FileName.h"

#include "patch/packing/DirectoryName.h"

CFileName::CFileName(std::string name, bool isFolder, CDirectoryName* parent)
    : m_name(std::move(name)), m_isFolder(isFolder), m_parent(parent)
{
    if (m_isFolder && (m_name.empty() || m_name.back() != '\\'))
        m_name += '\\';
}

std::string CFileName::relativePath() const
{
    if (!m_parent)
        return std::string();
    return m_parent->relativePath() + m_name;
}
