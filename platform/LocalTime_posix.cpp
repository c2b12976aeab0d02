/*
 * Converts with the reentrant localtime_r, so concurrent callers share no static result.
 */
#include "platform/LocalTime.h"

namespace platform {

std::tm localTime(std::time_t when)
{
    std::tm local{};
    if (!localtime_r(&when, &local))
        return std::tm{};
    return local;
}

} // namespace platform
