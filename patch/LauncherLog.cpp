/*
 * Appends formatted text to the launcher log under one mutex, so lines from several threads never
 * interleave. Normally each write opens, appends to and closes the file. While any
 * LauncherLogBatch lives, the file stays open unbuffered in g_batchFile and writes go there
 * instead. The path is the one set for tests or, when none is set, the log beside the executable.
 */
#include "patch/LauncherLog.h"

#include "platform/Process.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logMutex;
std::string g_overridePath;
// The log while batches are open: unbuffered, so every line is written as it comes.
std::FILE* g_batchFile = nullptr;
// Count of live batches: the first one opens the shared file and the last one closes it.
unsigned g_batches = 0;

std::string defaultLogPath()
{
    std::string path = platform::executablePath();
    const size_t cut = path.find_last_of("/\\");
    // With no separator the executable path has no folder part, so the bare log name is used,
    // relative to the current folder.
    path = (cut == std::string::npos) ? std::string() : path.substr(0, cut + 1);
    return path + "SelkaLauncher.log";
}

std::string logPathLocked()
{
    return g_overridePath.empty() ? defaultLogPath() : g_overridePath;
}
} // namespace

std::string launcherLogPath()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return logPathLocked();
}

LauncherLogBatch::LauncherLogBatch()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_batches++ == 0) {
        g_batchFile = std::fopen(logPathLocked().c_str(), "at");
        if (g_batchFile)
            std::setvbuf(g_batchFile, nullptr, _IONBF, 0);
    }
}

LauncherLogBatch::~LauncherLogBatch()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (--g_batches == 0 && g_batchFile) {
        std::fclose(g_batchFile);
        g_batchFile = nullptr;
    }
}

void setLauncherLogPathForTesting(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_overridePath = path;
}

void LogLines::operator()(const char* format, ...) const
{
    char buffer[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (m_sink)
        m_sink(buffer);
    else
        WriteLauncherLog("%s", buffer);
}

void WriteLauncherLog(const char* format, ...)
{
    char buffer[8192];
    va_list args;
    va_start(args, format);
    // Text longer than 8191 characters is cut, and vsnprintf still ends the buffer with a NUL.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    // The packing thread logs too: one writer at a time keeps lines whole.
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_batchFile) {
        std::fputs(buffer, g_batchFile);
        return;
    }
    FILE* file = std::fopen(logPathLocked().c_str(), "at");
    if (!file)
        return;
    std::fputs(buffer, file);
    std::fclose(file);
}
