// Fixtures for the Windows tests: a temporary folder that is the current folder for the test,
// and the probe program placed in it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class WinTempFolder
{
public:
    WinTempFolder();
    ~WinTempFolder();
    WinTempFolder(const WinTempFolder&) = delete;
    WinTempFolder& operator=(const WinTempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "\\" + name; }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<std::string> entries() const;

private:
    std::string m_path;
    std::string m_previous;
};

// Folder of the running test program (where the probe and the other test programs are).
std::string testProgramFolder();
// The probe program with "\nTAG:<tag>\n" appended.
std::string taggedProbe(const std::string& tag);
// Lines the probe wrote into "probe-runs.txt" of the current folder.
std::vector<std::string> probeRuns();
// Waits (up to 10 s) until the probe has written `count` lines; returns the lines.
std::vector<std::string> waitForProbeRuns(size_t count);

// A program of ours started directly (not through the platform layer), for tests that need a
// process handle. Killed at the end if it is still running.
class WinChild
{
public:
    WinChild(const std::string& program, const std::string& commandLine);
    ~WinChild();
    bool started() const { return m_info.hProcess != nullptr; }
    bool ended() const;
    // Exit code, or -1 if it does not end within `timeoutMs`.
    long wait(DWORD timeoutMs = 30000);

private:
    PROCESS_INFORMATION m_info{};
};
