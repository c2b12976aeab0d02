// One name in a scanned folder tree: a file, or a folder (then a CDirectoryName, and its name
// ends in "\"), with the folder it lies in.
#pragma once

#include <string>

class CDirectoryName;

class CFileName
{
public:
    // A folder's name gets its trailing "\" here when it lacks one.
    CFileName(std::string name, bool isFolder, CDirectoryName* parent);
    virtual ~CFileName() = default;
    CFileName(const CFileName&) = delete;
    CFileName& operator=(const CFileName&) = delete;

    const std::string& name() const { return m_name; }
    bool isFolder() const { return m_isFolder; }
    CDirectoryName* parent() const { return m_parent; }

    // Path below the scanned root, "\"-separated ("a\b\" for a folder, "a\b\f.dds" for a file);
    // the root's own path is empty.
    std::string relativePath() const;

private:
    std::string m_name;
    bool m_isFolder;
    CDirectoryName* m_parent;
};
