// The SDK's logic needs an application object and per-user folders of its own.
#include "tests/sdk/support/SdkTestEnvironment.h"

#include "tests/sdk/support/SdkDriver.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    SdkTestEnvironment environment;
    installDebugCapture();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
