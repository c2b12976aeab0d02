// The SDK's windows, built on the real display (Xvfb under ./dev test): a QApplication of the
// test's own, per-process user folders, and Qt's debug output captured for the checks.
#include "tests/sdk/support/SdkDriver.h"
#include "tests/sdk/support/SdkTestEnvironment.h"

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
