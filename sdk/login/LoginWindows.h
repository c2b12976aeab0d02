// Installs the login windows as the SDK's answer to gameLogin: the login window when no account is
// saved, the automatic login window for the most recent one otherwise. The other windows (payment,
// real name, user centre) stay with whichever module was installed before.
#pragma once

namespace sdk {

void installLoginWindows();

} // namespace sdk
