#include "patch/LauncherLog.h"

#include "platform/Process.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logMutex;
std::string g_overridePath;
} // namespace

std::string launcherLogPath()
{
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (!g_overridePath.empty())
            return g_overridePath;
    }
    std::string path = platform::executablePath();
    const size_t cut = path.find_last_of("/\\");
    path = (cut == std::string::npos) ? std::string() : path.substr(0, cut + 1);
    return path + "SelkaLauncher.log";
}

void setLauncherLogPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_overridePath = path;
}

void WriteLauncherLog(const char* format, ...)
{
    char buffer[8192] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    const std::string path = launcherLogPath();
    // The packing thread logs too: one writer at a time keeps lines whole.
    std::lock_guard<std::mutex> lock(g_logMutex);
    FILE* file = std::fopen(path.c_str(), "at");
    if (!file)
        return;
    std::fprintf(file, "%s", buffer);
    std::fclose(file);
}
