// The user centre's tray icon in a game without a Qt loop of its own: the adapter loaded at run time
// and driven from the game's GLib loop (nothing here runs Qt's deferred deletions), a real
// notification area (trayer) on the test display, and a slow picture host, so that a login, a
// second login and a logout come while the icon's picture is still on its way. The icons are
// counted as the notification area holds them.
#include "tests/adapter/TestGame.h"
#include "tests/sdk/support/SdkTestEnvironment.h"
#include "tests/support/SandboxServer.h"
#include "tests/support/TrayHost.h"

#include <QApplication>
#include <QJsonObject>
#include <QMenu>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

SdkTestEnvironment* g_environment = nullptr;
std::vector<std::string> g_calls;

void initSuccess(char*)
{
    g_calls.push_back("initSuccess");
}
void initFailure(char*)
{
    g_calls.push_back("initFailure");
}
void loginSuccess(char*)
{
    g_calls.push_back("loginSuccess");
}
void loginFailure(char*)
{
    g_calls.push_back("loginFailure");
}
size_t count(const char* call)
{
    return static_cast<size_t>(std::count(g_calls.begin(), g_calls.end(), call));
}

// The user centre's menus that still exist in the process (one per icon, shown or not).
int userCentreMenus()
{
    int menus = 0;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget))
            menus += menu->title() == QStringLiteral("个人中心");
    return menus;
}

class TrayIcon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cases may share a process: each counts its own calls.
        g_calls.clear();
        std::string error;
        m_vantrel = loadVantrel(error);
        ASSERT_TRUE(error.empty()) << error;

        ASSERT_TRUE(m_tray.start()) << "trayer is part of the SDK's test packages";

        const std::string failed = startDemoServices(g_environment->gameFolder(), m_sandbox, m_box);
        ASSERT_TRUE(failed.empty()) << failed;
        // A login the channel accepts ends in loginSuccess.
        const std::string unverified = verifyDemoIdentity(*m_sandbox);
        ASSERT_TRUE(unverified.empty()) << unverified;
    }

    // The channel stand-in's settings; `refuse`: it refuses every login.
    void writeChannel(bool refuse)
    {
        std::ofstream ini(g_environment->gameFolder() + "/CoreSDK.ini", std::ios::trunc);
        ini << "[Channel]\nrecord=" << g_environment->root()
            << "/channel.record\nserviceRoot=" << m_sandbox->root() << "\nappId=" << m_sandbox->config().appId
            << "\nappSecret=" << m_sandbox->config().appSecret << "\ncaFile=" << m_sandbox->caFile() << "\n";
        if (refuse)
            ini << "login=fail\nloginMessage=banned\n";
    }

    // Initialised over a game window, the box's token taken: the next gameLogin answers at once.
    void initialise()
    {
        m_vantrel.gameInit(reinterpret_cast<void*>(createGameWindow()), Text("Selka Online"),
                           Text("com.selka.online"), Text("param4"), Text("jh1001"), Text("pkg1001"),
                           Text("param5"), Text(m_sandbox->config().appId),
                           Text(m_sandbox->config().appSecret), Text("reserved"), initSuccess, initFailure);
        ASSERT_TRUE(runGameLoopUntil([] { return count("initSuccess") + count("initFailure") > 0; }));
        ASSERT_EQ(count("initSuccess"), 1u);
        std::string line;
        while (line.rfind("closed", 0) != 0) {
            line = m_box->readLine(10000);
            ASSERT_FALSE(line.empty()) << "the SDK never took the box's token";
        }
    }

    // The icon picture comes this late.
    static constexpr int kPictureDelayMs = 1500;
    void slowPictures()
    {
        ASSERT_TRUE(
            m_sandbox->setFault("vqlogin/images/pc_icon.png", "slow:" + std::to_string(kPictureDelayMs)));
    }

    VantrelExports m_vantrel;
    TrayHost m_tray;
    std::unique_ptr<SandboxServer> m_sandbox;
    std::unique_ptr<GameBoxProcess> m_box;
};

} // namespace

TEST_F(TrayIcon, TwoLoginsBeforeThePictureCameLeaveOneIconAndLogoutLeavesNone)
{
    writeChannel(false);
    ASSERT_NO_FATAL_FAILURE(initialise());
    ASSERT_NO_FATAL_FAILURE(slowPictures());
    // A game that logs in again right after the first login's callback.
    m_vantrel.gameLogin(loginSuccess, loginFailure);
    ASSERT_TRUE(runGameLoopUntil([] { return count("loginSuccess") == 1; }));
    m_vantrel.gameLogin(loginSuccess, loginFailure);
    ASSERT_TRUE(runGameLoopUntil([] { return count("loginSuccess") == 2; }));
    // Both pictures have come (and the second icon's has been shown) by then.
    ASSERT_TRUE(runGameLoopUntil([] { return iconsInTheTray() >= 1; }, 10000));
    runGameLoopFor(kPictureDelayMs + 1000);
    EXPECT_EQ(iconsInTheTray(), 1);
    EXPECT_EQ(userCentreMenus(), 1);

    m_vantrel.gameLogout();
    runGameLoopFor(500);
    EXPECT_EQ(iconsInTheTray(), 0);
    EXPECT_EQ(userCentreMenus(), 0) << "the hidden icon and its menu stay behind";
    EXPECT_EQ(count("loginFailure"), 0u);
}

TEST_F(TrayIcon, ALoginTheChannelRefusesNeverShowsTheIcon)
{
    writeChannel(true);
    ASSERT_NO_FATAL_FAILURE(initialise());
    ASSERT_NO_FATAL_FAILURE(slowPictures());
    m_vantrel.gameLogin(loginSuccess, loginFailure);
    ASSERT_TRUE(runGameLoopUntil([] { return count("loginFailure") == 1; }));
    // The picture would have come by now.
    runGameLoopFor(kPictureDelayMs + 1500);
    EXPECT_EQ(iconsInTheTray(), 0);
    EXPECT_EQ(userCentreMenus(), 0);
    EXPECT_EQ(count("loginSuccess"), 0u);
}

int main(int argc, char** argv)
{
    SdkTestEnvironment environment;
    g_environment = &environment;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
