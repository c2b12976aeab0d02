// The player's machine as the SDK web service sees it: a stable device id, the host name and the
// operating system's version name.
#pragma once

#include <QString>

namespace sdk {

// MD5 (lower-case hex) of processor id + first active non-loopback MAC + first disk serial; each
// part may be empty. Blocking: on Windows it waits for two wmic runs.
QString deviceId();
QString macAddress();
QString deviceName();
QString osVersionName();

} // namespace sdk
