#include "platform/DeviceIdentity.h"

#include <windows.h>

namespace platform {
namespace {

// Runs a wmic command line without a console window and returns its standard output (standard
// error merged when asked). Each wait is bounded; whatever was read by then is the answer.
std::string runWmic(const std::string& commandLine, bool mergeErrors)
{
    const DWORD timeoutMs = 30000;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = mergeErrors ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::string mutableLine = commandLine;
    const BOOL started = CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        const DWORD deadline = GetTickCount() + timeoutMs;
        char buffer[512];
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr))
                break; // the child closed its end: all output is in
            if (available > 0) {
                DWORD got = 0;
                if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0)
                    break;
                output.append(buffer, got);
                continue;
            }
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0)
                break;
            Sleep(10);
        }
        WaitForSingleObject(process.hProcess, 0);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return output;
}

} // namespace

std::string processorId()
{
    return processorIdFromWmic(runWmic("wmic cpu get processorid", false));
}

std::string firstDiskSerial()
{
    return diskSerialFromWmic(runWmic("wmic diskdrive where index=0 get SerialNumber", true));
}

} // namespace platform
