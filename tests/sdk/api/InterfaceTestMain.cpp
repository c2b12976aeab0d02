// The host owns the application object (offscreen) and fresh per-user folders, as a game would.
#include "tests/sdk/support/SdkDriver.h"
#include "tests/sdk/support/SdkTestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SdkTestEnvironment environment;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    installDebugCapture();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
