/*
 * Gives the Windows tests a private working folder and started programs to watch. WinTempFolder
 * makes a folder under the temp path whose name holds the process id and a counter. It makes that
 * folder the current folder until it is destroyed, and its file methods join names onto that path.
 * probeRuns reads "probe-runs.txt" by a relative name, so it sees the probe's lines only while
 * such a folder is current; waitForProbeRuns polls it. WinChild starts a program with
 * CreateProcessA, owns its handles and kills it on destruction if it still runs.
 */
#include "tests/windows/WinTestSupport.h"

#include "platform/Process.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

WinTempFolder::WinTempFolder()
{
    // The counter keeps several folders of one process apart: the second folder of process 4120 is
    // "selka-win-4120-2".
    static int counter = 0;
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    m_path = std::string(temp) + "selka-win-" + std::to_string(::GetCurrentProcessId()) + "-" +
             std::to_string(++counter);
    fs::create_directories(m_path);
    // The previous current folder is saved so the destructor can go back to it, since the folder
    // cannot be removed while it is current.
    char previous[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    m_previous = previous;
    ::SetCurrentDirectoryA(m_path.c_str());
}

WinTempFolder::~WinTempFolder()
{
    ::SetCurrentDirectoryA(m_previous.c_str());
    std::error_code ec;
    // At most 50 rounds, about five seconds of waiting; whatever still cannot be removed after
    // that stays behind.
    for (int i = 0; i < 50 && fs::exists(m_path, ec); ++i) {
        fs::remove_all(m_path, ec);
        if (ec)
            ::Sleep(100); // a program started by the test may still be ending
    }
}

void WinTempFolder::write(const std::string& name, const std::string& content) const
{
    // Truncation replaces any earlier content, and binary mode keeps the bytes as given, with no
    // CR LF translation.
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string WinTempFolder::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WinTempFolder::exists(const std::string& name) const
{
    // Any attributes at all, a folder's included, count as existing.
    return ::GetFileAttributesA(file(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> WinTempFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_path))
        names.push_back(e.path().filename().string());
    // Sorted so that the result does not depend on the order of the directory listing.
    std::sort(names.begin(), names.end());
    return names;
}

std::string testProgramFolder()
{
    const std::string self = platform::executablePath();
    // Cuts at the last backslash, dropping the executable's own name.
    return self.substr(0, self.find_last_of('\\'));
}

std::string taggedProbe(const std::string& tag)
{
    std::ifstream in(testProgramFolder() + "\\win_probe.exe", std::ios::binary);
    // The tag makes copies of the same probe differ in their bytes, so a read tells which copy
    // lies in a place.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) +
           "\nTAG:" + tag + "\n";
}

std::vector<std::string> probeRuns()
{
    std::vector<std::string> lines;
    // A missing file gives no lines rather than an error.
    std::ifstream in("probe-runs.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> waitForProbeRuns(size_t count)
{
    // 500 polls 20 ms apart make the 10 s; on timeout the lines found so far are returned,
    // possibly fewer than `count`, so callers check the size.
    for (int i = 0; i < 500; ++i) {
        const auto lines = probeRuns();
        if (lines.size() >= count)
            return lines;
        ::Sleep(20);
    }
    return probeRuns();
}

WinChild::WinChild(const std::string& program, const std::string& commandLine)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string line = commandLine;
    // The command line goes through a writable copy because the parameter is non-const; an empty
    // one passes null, so Windows uses the program name alone as the command line.
    if (!::CreateProcessA(program.c_str(), line.empty() ? nullptr : line.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &startup, &m_info))
        m_info = PROCESS_INFORMATION{};
}

WinChild::~WinChild()
{
    if (!started())
        return;
    // Killed with exit code 1 and waited for up to 5 s, so that the folder holding its files can
    // be removed afterwards.
    if (!ended()) {
        ::TerminateProcess(m_info.hProcess, 1);
        ::WaitForSingleObject(m_info.hProcess, 5000);
    }
    ::CloseHandle(m_info.hThread);
    ::CloseHandle(m_info.hProcess);
}

bool WinChild::ended() const
{
    // A zero timeout only polls: true just when the process has already ended.
    return ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_OBJECT_0;
}

long WinChild::wait(DWORD timeoutMs)
{
    // A timeout and a failed wait both give -1.
    if (::WaitForSingleObject(m_info.hProcess, timeoutMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(m_info.hProcess, &code);
    return static_cast<long>(code);
}
