// The SDK's logic needs an application object and per-user folders of its own.
#include "tests/sdk/SdkTestEnvironment.h"

#include "tests/sdk/SdkHost.h"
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
