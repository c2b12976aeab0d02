// Part of the shared library only: when corvessaSDK2 is loaded, gameLogin gets its windows.
#include "sdk/login/LoginWindows.h"

namespace {

const bool g_loginWindowsInstalled = (sdk::installLoginWindows(), true);

} // namespace
