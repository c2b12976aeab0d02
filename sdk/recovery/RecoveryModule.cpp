// Part of the shared library only: when corvessaSDK2 is loaded, the account login page's
// "忘记密码？" opens these pages.
#include "sdk/recovery/BaseForgetPassword.h"

namespace {

const bool g_recoveryPagesInstalled = (sdk::installRecoveryPages(), true);

} // namespace
