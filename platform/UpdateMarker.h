// The note the self-update helper leaves beside a delivered launcher copy it could not put in
// place (or could not remove after putting it in place): what went wrong, and which copy it was.
// The launcher does not hand that copy to the helper again, so the two never hand over to each
// other for ever; a later delivery (another size or modification time) is tried afresh.
#pragma once

#include <string>

namespace platform {

// The marker beside `newCopy`: its name with ".failed" appended ("Tolvane.new.failed").
std::string updateMarkerPath(const std::string& newCopy);

// Records `failure` for `newCopy` as it is now (its size and modification time), in one step.
// False when the marker cannot be written.
bool markUpdateFailed(const std::string& newCopy, const std::string& failure);

// The failure recorded for this very copy: empty when there is no copy or no readable marker, or
// when the marker names another copy.
std::string updateFailureOf(const std::string& newCopy);

// Removes the marker beside `newCopy`, if any.
void clearUpdateMarker(const std::string& newCopy);

} // namespace platform
