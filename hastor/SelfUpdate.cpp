#include "hastor/SelfUpdate.h"

#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/Process.h"
#include "platform/ProgramNames.h"
#include "platform/UpdateMarker.h"

#include <cstdio>
#include <ctime>

namespace hastor {

namespace {

// A running program's executable cannot be opened for writing (Windows: sharing violation,
// Linux: ETXTBSY), so this is the test for "the old launcher has ended".
bool openableForUpdate(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r+");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

Environment Environment::system()
{
    Environment env;
    env.sleep = platform::sleepMilliseconds;
    env.startLauncher = [](const std::string& program) {
        return platform::startProgram(program, std::string(), platform::StartStyle::Relaunch);
    };
    env.replaceFile = platform::copyFileAtomically;
    env.removeFile = [](const std::string& path) { return std::remove(path.c_str()) == 0; };
    env.now = [] { return std::time(nullptr); };
    return env;
}

Report runSelfUpdate(const Environment& env)
{
    Report report;
    const std::string newCopy = platform::resolveGamePath(kNewLauncherName);
    const std::string launcher = platform::resolveGamePath(platform::hostProgramName(kLauncherName));

    if (platform::fileExists(newCopy)) {
        const std::string launcherName = platform::hostProgramName(kLauncherName);
        bool released = true;
        if (platform::fileExists(launcher)) {
            released = false;
            while (!released && report.openAttempts < kOpenAttempts) {
                if (report.openAttempts > 0)
                    env.sleep(kRetryDelayMs);
                ++report.openAttempts;
                released = openableForUpdate(launcher);
            }
        }
        if (!released) {
            // Still running, or held by a scanner: the old launcher is started all the same (a
            // second one gives way to one that still shows its window), and a later start tries
            // the copy again.
            report.failure =
                std::string("The launcher was not updated: ") + launcherName + " was still in use.";
        } else {
            // A temporary copy beside the launcher renamed over it: a helper killed half-way
            // leaves the old or the new launcher, never a cut-off one, and the new copy stays
            // until the replacement is complete, so the next hand-off can try again.
            platform::makeRunnable(newCopy);
            if (!env.replaceFile(newCopy, launcher)) {
                report.failure = std::string("The launcher was not updated: ") + kNewLauncherName +
                                 " could not be copied over " + launcherName + ".";
            } else {
                report.replaced = true;
                report.newCopyRemoved = env.removeFile(newCopy);
                if (!report.newCopyRemoved)
                    report.failure = std::string("The launcher was updated, but ") + kNewLauncherName +
                                     " could not be deleted.";
            }
        }
        // Whichever launcher is there now is started, once the marker keeps it from handing the
        // same copy back to us at once; without any marker the two would hand over to each other
        // for ever.
        if (!report.failure.empty() && !platform::recordUpdateFailure(newCopy, report.failure, env.now())) {
            report.outcome = Outcome::Unmarked;
            return report;
        }
        if (report.failure.empty())
            platform::clearUpdateMarker(newCopy);
    }

    report.outcome = env.startLauncher(kLauncherName) ? Outcome::Started : Outcome::StartFailed;
    return report;
}

} // namespace hastor
