// Vantrel loaded into a game that has a Qt application of its own: the adapter uses that one and
// creates no second, and the SDKs run on it.
#include "tests/adapter/TestGame.h"
#include "tests/sdk/support/SdkTestEnvironment.h"
#include "tests/support/SandboxServer.h"

#include <QApplication>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fstream>

namespace {

std::vector<std::string> g_init;
void initDone(char* text)
{
    g_init.push_back(std::string("ok:") + (text ? text : ""));
}
void initFailed(char* text)
{
    g_init.push_back(std::string("failed:") + (text ? text : ""));
}

} // namespace

TEST(HostedApplication, TheGamesApplicationIsUsedAndInitStillSucceeds)
{
    QCoreApplication* own = QCoreApplication::instance();
    ASSERT_NE(own, nullptr);
    std::string error;
    VantrelExports vantrel = loadVantrel(error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(QCoreApplication::instance(), own);
    EXPECT_TRUE(QCoreApplication::libraryPaths().contains(QStringLiteral(SELKA_GAME_DIR)));

    SandboxServer sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    // No game box in this run: the SDK's attempt goes to a port where nothing listens.
    sandbox.writeSdkSettings(".", QJsonObject{{"gameBoxPort", 9}});
    std::ofstream("CoreSDK.ini") << "[Channel]\nchannelId=hosted\ncpChannelId=7\n";

    vantrel.gameInit(nullptr, Text("Selka Online"), Text("com.selka.online"), Text(""), Text("jh"),
                     Text("pkg"), Text(""), Text(sandbox.config().appId), Text(sandbox.config().appSecret),
                     Text(""), initDone, initFailed);
    ASSERT_TRUE(runGameLoopUntil([] { return !g_init.empty(); }));
    EXPECT_EQ(g_init, std::vector<std::string>{
                          "ok:{\n    \"channel_id\": \"hosted\",\n    \"cp_channel_id\": \"7\"\n}\n"});
    EXPECT_EQ(QCoreApplication::instance(), own);
}

int main(int argc, char** argv)
{
    SdkTestEnvironment environment;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
