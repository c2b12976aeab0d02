/*
 * Windows has no session bus to hold back, so nothing happens.
 */
#include "platform/SessionBus.h"

namespace platform {

void keepSessionBusFromStarting() {}

} // namespace platform
