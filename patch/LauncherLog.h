// The launcher's log: printf-style text appended to "SelkaLauncher.log" beside the executable.
// Text is written exactly as formatted (no timestamps, no added line ends), cut at 8191 chars.
#pragma once

#include <functional>
#include <string>

#if defined(__MINGW32__)
// The C++ library formats through mingw-w64's own printf, which knows the C99 size modifiers
// ("%zu", "%lld"); Microsoft's printf rules, which "printf" names there, do not.
#define SELKA_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define SELKA_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define SELKA_PRINTF(fmt, args)
#endif

void WriteLauncherLog(const char* format, ...) SELKA_PRINTF(1, 2);

// Keeps the log open while it lives, for a run of many lines (an extraction writes two for every
// entry): each line still reaches the file at once, whole, and lines from other threads in
// between keep their place. Batches may nest and overlap; the file closes with the last one.
class LauncherLogBatch
{
public:
    LauncherLogBatch();
    ~LauncherLogBatch();
    LauncherLogBatch(const LauncherLogBatch&) = delete;
    LauncherLogBatch& operator=(const LauncherLogBatch&) = delete;
};

// Log lines of a step that may be told where they go (patchtool prints them, tests keep them):
// each formatted line goes to `sink`, or to the launcher log when `sink` is empty.
class LogLines
{
public:
    explicit LogLines(const std::function<void(const char* text)>& sink) : m_sink(sink) {}

    void operator()(const char* format, ...) const SELKA_PRINTF(2, 3);

private:
    const std::function<void(const char* text)>& m_sink;
};

// Where the log goes: the executable's folder followed by "SelkaLauncher.log".
std::string launcherLogPath();

// Tests point the log elsewhere; an empty path restores the default.
void setLauncherLogPathForTesting(const std::string& path);
