// Part of the shared library only: when corvessaSDK2 is loaded, gamePay gets its window.
#include "sdk/payment/PayDialog.h"

namespace {

const bool g_paymentWindowsInstalled = (sdk::installPaymentWindows(), true);

} // namespace
