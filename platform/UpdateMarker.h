// The note left beside a delivered launcher copy that could not be put in place (or could not be
// removed after putting it in place): what went wrong, which copy it was, how many tries failed
// and when the last one was. The launcher does not hand that copy to the helper again at once,
// so the two never hand over to each other for ever; it tries again on a later start, a few times
// and then once a day, so that a passing failure (a full disk, a launcher still in use) mends
// itself. A later delivery (another size or modification time) is tried afresh.
#pragma once

#include <ctime>
#include <string>

namespace platform {

// The first tries of one copy follow each other on any later start at least kUpdateRetryGap
// apart (the launcher the helper starts right after a failure shows it instead of handing the
// copy back at once); after kQuickUpdateTries failed tries, one try a day.
constexpr int kQuickUpdateTries = 3;
constexpr std::time_t kUpdateRetryGap = 60;
constexpr std::time_t kDailyUpdateRetry = 24 * 60 * 60;

// The text of a marker that had to be left empty: the disk had no room for more.
extern const char* const kUnrecordedUpdateFailure;

struct UpdateMarker
{
    bool marked = false;     // a marker holds for this very copy
    std::string failure;     // what went wrong, as the launcher's status line shows it
    int tries = 0;           // failed tries of this copy
    std::time_t lastTry = 0; // when the last one failed; 0 when the marker does not say
};

// The marker beside `newCopy`: its name with ".failed" appended ("Tolvane.new.failed").
std::string updateMarkerPath(const std::string& newCopy);

// The marker for `newCopy` as it is now. A marker naming another copy, or no copy, is not marked.
// One of an older helper (no tries, no time) counts as one try at an unknown time; an empty one
// (the disk was full) holds for whatever copy is there, as one try at its modification time.
UpdateMarker readUpdateMarker(const std::string& newCopy);

// Records one more failed try of `newCopy` at `now`: the tries of a marker for the same copy plus
// one, else one. In one step, keeping the two lines older launchers read. When that cannot be
// written, an empty marker is left instead, which needs no room on the disk. False only when not
// even that could be made.
bool recordUpdateFailure(const std::string& newCopy, const std::string& failure, std::time_t now);

// Whether a marked copy is to be tried again at `now` (see kQuickUpdateTries). True for an
// unmarked one, and when the last try's time is unknown or lies ahead (the clock was set back).
bool updateRetryDue(const UpdateMarker& marker, std::time_t now);

// Removes the marker beside `newCopy`, if any.
void clearUpdateMarker(const std::string& newCopy);

} // namespace platform
