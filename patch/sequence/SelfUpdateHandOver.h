// Whether the launcher hands a delivered copy of itself to the self-update helper, at start-up
// or at the end of a run, and what it records when the helper cannot take it. Both places ask
// here, so a copy that failed is tried again on the same terms wherever it is met.
#pragma once

#include <ctime>
#include <string>

constexpr const char* kNewLauncherFile = "Tolvane.new";
constexpr const char* kHelperProgram = "Hastor.exe";

struct SelfUpdateCheck
{
    bool handOver = false; // a copy is there and is to be handed to the helper now
    std::string failure;   // otherwise, when a marker holds for the copy: what went wrong
};

// At `now`: a delivered copy without a marker, or whose marker says a try is due again.
SelfUpdateCheck checkSelfUpdate(std::time_t now);

// The helper is missing or did not start: records that as a failed try of the delivered copy
// (reinstalling brings the helper back) and returns the text the status line shows.
std::string recordHelperFailure(std::time_t now);
