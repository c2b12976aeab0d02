// A temporary game folder that becomes the current folder for the life of the fixture, the way
// the launcher runs inside the installation folder.
#pragma once

#include <string>

class TempGameFolder
{
public:
    // Made in `parent`, or in the system's temporary folder when it is empty.
    explicit TempGameFolder(const std::string& parent = std::string());
    ~TempGameFolder();
    TempGameFolder(const TempGameFolder&) = delete;
    TempGameFolder& operator=(const TempGameFolder&) = delete;

    const std::string& path() const { return m_path; }
    // Host path of a file inside the folder ('/'-separated name).
    std::string file(const std::string& name) const;
    // Writes `content` byte for byte, creating folders on the way.
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string m_path;
    std::string m_previous;
};
