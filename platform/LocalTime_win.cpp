/*
 * Converts with localtime_s, which returns nonzero on failure; the result is then all zeros.
 */
#include "platform/LocalTime.h"

namespace platform {

std::tm localTime(std::time_t when)
{
    std::tm local{};
    if (localtime_s(&local, &when) != 0)
        return std::tm{};
    return local;
}

} // namespace platform
