// The calendar time of the machine's time zone, for time stamps written into files (archive
// entries carry local date and time).
#pragma once

#include <ctime>

namespace platform {

// `when` in the local time zone; all fields zero when the system cannot convert it.
std::tm localTime(std::time_t when);

} // namespace platform
