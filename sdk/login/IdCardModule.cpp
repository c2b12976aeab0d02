// Part of the shared library only: when corvessaSDK2 is loaded, verifyId gets its window.
#include "sdk/login/IdCardWidget.h"

namespace {

const bool g_verifyIdInstalled = (sdk::installVerifyIdWindows(), true);

} // namespace
