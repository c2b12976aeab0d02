// The helper's one job: wait until the old launcher has let go of its executable, put the copy a
// patch delivered in its place, and start the launcher again. Both names are relative to the
// game folder, the working directory the launcher hands down.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace hastor {

constexpr const char* kLauncherName = "Tolvane.exe";
// The delivered copy keeps this exact name on every host; only the program name is mapped.
constexpr const char* kNewLauncherName = "Tolvane.new";
constexpr int kOpenAttempts = 20;
constexpr unsigned kRetryDelayMs = 1000;

// What a run did. The program itself shows nothing: a failure with the new copy goes into the
// marker beside it ("Tolvane.new.failed"), which the launcher reads and shows; tests read this.
enum class Outcome
{
    Started,     // a launcher was started: the new one, or the old one when the copy failed or
                 // the old launcher never let go
    StartFailed, // nothing could be started
    Unmarked,    // a failure not even an empty marker could record: nothing started, since the
                 // launcher would hand the same copy over again at once
};

struct Report
{
    Outcome outcome = Outcome::StartFailed;
    int openAttempts = 0; // tries to open the old launcher for reading and writing
    bool replaced = false;
    bool newCopyRemoved = false;
    std::string failure; // what went wrong with the new copy, as the marker names it; empty if nothing
};

// The parts of the outside world a test steers: the wait can take twenty seconds, and a test
// must see what was started and survive a copy that cannot be made or deleted.
struct Environment
{
    std::function<void(unsigned ms)> sleep;
    std::function<bool(const std::string& program)> startLauncher;
    // Puts a copy of `source` in place of `target` in one step.
    std::function<bool(const std::string& source, const std::string& target)> replaceFile;
    std::function<bool(const std::string& path)> removeFile;
    // The calendar time a failed try is recorded with.
    std::function<std::time_t()> now;

    static Environment system();
};

Report runSelfUpdate(const Environment& env = Environment::system());

} // namespace hastor
