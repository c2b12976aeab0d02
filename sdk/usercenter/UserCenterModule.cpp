// Part of the shared library only: when corvessaSDK2 is loaded, logins get their tray icon.
#include "sdk/usercenter/UserCenterLogic.h"

namespace {

const bool g_userCenterInstalled = (sdk::installUserCenter(), true);

} // namespace
