/*
 * Decides at a given time whether the delivered launcher copy is handed to the self-update helper,
 * and records a failed hand-over when the helper cannot take it. checkSelfUpdate reads the update
 * marker of the copy, and recordHelperFailure writes into that same marker. A later check
 * therefore sees the failure and judges by it whether a new try is due.
 */
#include "patch/sequence/SelfUpdateHandOver.h"

#include "patch/LauncherLog.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/ProgramNames.h"
#include "platform/UpdateMarker.h"

SelfUpdateCheck checkSelfUpdate(std::time_t now)
{
    SelfUpdateCheck check;
    const std::string newCopy = platform::resolveGamePath(kNewLauncherFile);
    // No delivered copy: handOver stays false and failure stays empty.
    if (!platform::fileExists(newCopy))
        return check;
    const platform::UpdateMarker marker = platform::readUpdateMarker(newCopy);
    check.handOver = platform::updateRetryDue(marker, now);
    // The failure text is passed on only when no new try is due, so the caller shows it instead of
    // handing over.
    if (marker.marked && !check.handOver)
        check.failure = marker.failure;
    if (marker.marked)
        WriteLauncherLog("Self-update of %s failed %d time(s), %s: %s\n", kNewLauncherFile, marker.tries,
                         check.handOver ? "trying again" : "not tried again yet", marker.failure.c_str());
    return check;
}

std::string recordHelperFailure(std::time_t now)
{
    const std::string helper = platform::hostProgramName(kHelperProgram);
    const std::string failure =
        std::string("The launcher was not updated: ") + helper +
        (platform::fileExists(platform::resolveGamePath(helper)) ? " could not be started."
                                                                 : " is missing.") +
        " Reinstalling the game mends it.";
    WriteLauncherLog("%s\n", failure.c_str());
    // A marker that cannot be written is only logged; the text is still returned for the status
    // line.
    if (!platform::recordUpdateFailure(platform::resolveGamePath(kNewLauncherFile), failure, now))
        WriteLauncherLog("Failed to write %s\n", platform::updateMarkerPath(kNewLauncherFile).c_str());
    return failure;
}
