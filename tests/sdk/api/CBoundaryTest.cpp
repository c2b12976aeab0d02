// The C functions compiled into this test with the logic behind them, so that the shared state
// they leave behind can be inspected.
#include "sdk/api/SdkApi.h"
#include "sdk/api/corvessaSDK2.h"
#include "sdk/core/SdkContext.h"
#include "tests/sdk/support/SdkDriver.h"
#include "tests/support/SandboxServer.h"

#include <QDir>

#include <gtest/gtest.h>

using sdk::sdkContext;

namespace {
char* text(const char* value)
{
    return const_cast<char*>(value);
}
} // namespace

TEST(CBoundary, CGameSubmitRemembersTheRoleEvenWhenTheReportFails)
{
    callbackCalls().clear();
    // No parameters were set: the report goes to a bare path and fails.
    ::gameSubmit(3, text("s-7"), text("七区"), text("r-7"), text("角色"), text("9"), text("0"),
                 recordCallback<'o'>, recordCallback<'f'>);
    EXPECT_EQ(sdkContext().serverId, "s-7");
    EXPECT_EQ(sdkContext().serverName, QString::fromUtf8("七区"));
    EXPECT_EQ(sdkContext().roleId, "r-7");
    EXPECT_EQ(sdkContext().roleName, QString::fromUtf8("角色"));
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    EXPECT_EQ(callbackTexts("f"), std::vector<std::string>{""});

    // The class member reports without remembering.
    CorvessaSDK::gameSubmit(3, text("other"), text("other"), text("other"), text("other"), text("1"),
                            text("0"), recordCallback<'o'>, recordCallback<'f'>);
    EXPECT_EQ(sdkContext().serverId, "s-7");
    EXPECT_EQ(sdkContext().roleName, QString::fromUtf8("角色"));

    // Null texts read as empty ones.
    ::gameSubmit(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(sdkContext().serverId.isEmpty());
    EXPECT_TRUE(sdkContext().roleName.isEmpty());
    ::setVuRoUserInfo(text("jh-1"), nullptr, text("chan-user"), text("ignored"));
    EXPECT_EQ(sdkContext().jhAppId, "jh-1");
    EXPECT_TRUE(sdkContext().packageId.isEmpty());
    EXPECT_EQ(sdkContext().channelUserField1, "chan-user");
    ASSERT_TRUE(waitFor([] { return callbackTexts("f").size() == 2; }));
}

// A service message with a NUL inside reaches the game whole, the NUL shown as U+FFFD.
TEST(CBoundary, AServiceMessageWithANulReachesTheGameWhole)
{
    callbackCalls().clear();
    SandboxServer sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    sandbox.writeSdkSettings(QDir::currentPath().toStdString());
    sdk::setSdkParameters(0, nullptr, nullptr, "1001", "x", "b", "g", "", "");
    ASSERT_TRUE(sandbox.setFault("data/level", "reply*1",
                                 R"({"success":false,"msg":"等级\u0000有误","messsage":"等级\u0000有误"})"));
    ::gameSubmit(3, text("s-7"), text("七区"), text("r-7"), text("角色"), text("9"), text("0"),
                 recordCallback<'o'>, recordCallback<'f'>);
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    EXPECT_EQ(callbackTexts("f"), std::vector<std::string>{"等级\xEF\xBF\xBD有误"});
}
