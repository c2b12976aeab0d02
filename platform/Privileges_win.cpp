/*
 * Reports false for every process, whatever the rights of its account.
 */
#include "platform/Privileges.h"

namespace platform {

bool runningAsSuperUser()
{
    return false;
}

} // namespace platform
