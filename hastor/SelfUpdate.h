// The helper's one job: wait until the old launcher has let go of its executable, put the copy a
// patch delivered in its place, and start the launcher again. Both names are relative to the
// game folder, the working directory the launcher hands down.
#pragma once

#include <functional>
#include <string>

namespace hastor {

constexpr const char* kLauncherName = "Tolvane.exe";
// The delivered copy keeps this exact name on every host; only the program name is mapped.
constexpr const char* kNewLauncherName = "Tolvane.new";
constexpr int kOpenAttempts = 20;
constexpr unsigned kRetryDelayMs = 1000;

// What a run did. The program itself shows and logs nothing; tests read this.
enum class Outcome
{
    Started,     // the launcher was started (after a replacement, or with nothing to replace)
    StartFailed, // nothing could be started
    StillInUse,  // the old launcher never let go: nothing replaced, nothing started
    CopyFailed,  // the replacement failed: nothing started, the new copy kept
};

struct Report
{
    Outcome outcome = Outcome::StartFailed;
    int openAttempts = 0; // tries to open the old launcher for reading and writing
    bool replaced = false;
    bool newCopyRemoved = false;
};

// The parts of the outside world a test steers: the wait can take twenty seconds, and a test
// must see what was started and survive a copy that cannot be deleted.
struct Environment
{
    std::function<void(unsigned ms)> sleep;
    std::function<bool(const std::string& program)> startLauncher;
    std::function<bool(const std::string& path)> removeFile;

    static Environment system();
};

Report runSelfUpdate(const Environment& env = Environment::system());

} // namespace hastor
