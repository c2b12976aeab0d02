#include "platform/Process.h"

#include "platform/GamePath.h"
#include "platform/ProgramNames.h"

#include <algorithm>
#include <thread>
#include <vector>
#include <windows.h>

namespace platform {

// The 32-bit record is the 68-byte one the started programs were written against.
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOA) == 68, "unexpected STARTUPINFOA layout");

bool startProgram(const std::string& program, const std::string& arguments, StartStyle style)
{
    const std::string application = resolveGamePath(hostProgramName(program));

    STARTUPINFOA startup;
    ::ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    DWORD creationFlags = 0;
    switch (style) {
    case StartStyle::Plain:
        break;
    case StartStyle::Relaunch:
        startup.wShowWindow = SW_SHOWNORMAL;
        break;
    case StartStyle::Client:
        // The client takes its window layout from its own settings; the record only says that
        // size, position and (null) standard handles were given.
        startup.dwFlags = STARTF_USESIZE | STARTF_USEPOSITION | STARTF_USESTDHANDLES;
        startup.wShowWindow = SW_SHOW;
        creationFlags = CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS;
        break;
    }

    // CreateProcessA may write into the command line, so it gets a private copy; the program
    // name is passed apart, so the argument text is the child's whole command line.
    std::vector<char> commandLine(arguments.begin(), arguments.end());
    commandLine.push_back('\0');

    PROCESS_INFORMATION info;
    ::ZeroMemory(&info, sizeof info);
    if (!::CreateProcessA(application.c_str(), arguments.empty() ? nullptr : commandLine.data(), nullptr,
                          nullptr, FALSE, creationFlags, nullptr, nullptr, &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

std::string executablePath()
{
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

bool clearReadOnly(const std::string& path)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (cleared == 0)
        cleared = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileAttributesA(path.c_str(), cleared) != 0;
}

void sleepMilliseconds(unsigned ms)
{
    ::Sleep(ms);
}

unsigned tickCount()
{
    return ::GetTickCount();
}

unsigned availableCores()
{
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    unsigned count = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &processMask, &systemMask))
        for (; processMask != 0; processMask &= processMask - 1)
            ++count;
    return count > 0 ? count : std::max(1u, std::thread::hardware_concurrency());
}

} // namespace platform
