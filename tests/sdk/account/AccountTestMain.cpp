// The payment, real-name, user-centre and password-recovery windows on the real display (Xvfb
// under ./dev test).
#include "tests/sdk/SdkHost.h"
#include "tests/sdk/SdkTestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SdkTestEnvironment environment;
    installDebugCapture();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
