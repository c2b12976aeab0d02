/*
 * Both calls do nothing; install reports false because no hook is set up.
 */
#include "platform/MessageHook.h"

namespace platform {

bool installMessageHook(MessageHookCallback)
{
    return false;
}

void removeMessageHook() {}

} // namespace platform
