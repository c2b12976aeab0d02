/*
 * Checks the effective user id, so a set-user-id root program also counts.
 */
#include "platform/Privileges.h"

#include <unistd.h>

namespace platform {

bool runningAsSuperUser()
{
    return geteuid() == 0;
}

} // namespace platform
