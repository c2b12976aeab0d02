// The payment, real-name, user-centre and password-recovery windows on the real display (Xvfb
// under ./dev test), installed as the shared library installs them.
#include "sdk/login/IdCardWidget.h"
#include "sdk/login/LoginWindows.h"
#include "sdk/payment/PayDialog.h"
#include "sdk/recovery/BaseForgetPassword.h"
#include "sdk/usercenter/UserCenterLogic.h"
#include "tests/sdk/SdkHost.h"
#include "tests/sdk/SdkTestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SdkTestEnvironment environment;
    installDebugCapture();
    QApplication app(argc, argv);
    sdk::installLoginWindows();
    sdk::installPaymentWindows();
    sdk::installVerifyIdWindows();
    sdk::installUserCenter();
    sdk::installRecoveryPages();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
