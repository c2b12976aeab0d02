#include "platform/SessionBus.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace platform {

void keepSessionBusFromStarting()
{
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // The bus library's own place for a user's bus, which it finds without an address.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat info;
        if (stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return;
    }
    // An address of no known kind: connecting fails at once, and nothing is launched for it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

} // namespace platform
