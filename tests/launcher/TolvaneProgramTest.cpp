// The real Tolvane program, copied into a game folder like an installation's launcher.
#include "platform/UserRegistry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

class TolvaneProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::copy_file(std::string(SELKA_GAME_DIR) + "/Tolvane", m_game.file("Tolvane"));
        m_game.write("system/setting.cfg", "usingSkin = [s]\n[s]\nmessageBox_caption \"Selka\"\n"
                                           "messageBox_message_invalidateVersion \"Reinstall\"\n");
        m_game.write("SelkaVerInfo.ver", "202612160001");
        // The notice page host: a loopback port nothing answers on.
        m_game.write("debugcfg.ini", "[Config]\ndataRoot=http://127.0.0.1:9/\n");
    }

    // The launcher's window stays until the player closes it; `closeAfterMs` asks it to end
    // the way a session logout would.
    ChildResult run(const std::vector<std::string>& arguments = {}, int closeAfterMs = -1)
    {
        return runChild(m_game.file("Tolvane"), arguments, m_game.path(), environment(), 30000, closeAfterMs);
    }

    std::map<std::string, std::string> environment() const
    {
        return {{"QT_QPA_PLATFORM", "offscreen"},
                {"XDG_RUNTIME_DIR", m_game.path()},
                {"XDG_CONFIG_HOME", m_game.file("config")},
                {"TOLVANE_MESSAGEBOX_LOG", m_game.file("boxes.txt")}};
    }

    // Like run(), but asks the window to end once the launcher's log holds `logged` (a loaded
    // machine may take seconds to start the program).
    ChildResult runUntilLogged(const std::string& logged)
    {
        RunningChild child(m_game.file("Tolvane"), {}, m_game.path(),
                           {{"QT_QPA_PLATFORM", "offscreen"},
                            {"XDG_RUNTIME_DIR", m_game.path()},
                            {"XDG_CONFIG_HOME", m_game.file("config")},
                            {"TOLVANE_MESSAGEBOX_LOG", m_game.file("boxes.txt")}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (child.running() && std::chrono::steady_clock::now() < deadline &&
               m_game.read("SelkaLauncher.log").find(logged) == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        child.terminate();
        return child.wait(30000);
    }

    TempGameFolder m_game;
};

} // namespace

TEST_F(TolvaneProgramTest, StartsUpInTheGameFolderShowsTheWindowAndEndsWhenAskedTo)
{
    m_game.write("SelkaLauncher.log", "a previous run\n");
    // Nothing listens there: the version check fails and is retried until the window closes.
    m_game.write("debugcfg.ini", "[Config]\ndataRoot=https://127.0.0.1:1/\n");
    const ChildResult result = runUntilLogged("Request Error: CONNECT_ERROR UNKNOWN\n");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(m_game.exists("boxes.txt"));
    // The window's initialisation starts each run with a fresh log, then the run checks the version.
    const std::string log = m_game.read("SelkaLauncher.log");
    EXPECT_EQ(log.find("a previous run"), std::string::npos);
    EXPECT_EQ(log.find("GET: https://127.0.0.1:1/pc/jscs/2026OrvVerInfo_New.ver?t="), 0u) << log;
    EXPECT_NE(log.find("Request Error: CONNECT_ERROR UNKNOWN\n"), std::string::npos) << log;
    EXPECT_NE(
        m_game.read("system/launcher.sav").find("imagePath = data\\interface\\windows\\image_path.bin\r\n"),
        std::string::npos);
    const std::string registry = m_game.read("config/Software/Selka_Brevin.reg");
    EXPECT_EQ(registry, "app_path=" + m_game.file("Tolvane") + "\n");
}

TEST_F(TolvaneProgramTest, ABrokenInstallationShowsBothBoxesAndEndsWithCodeOne)
{
    std::remove(m_game.file("SelkaVerInfo.ver").c_str());
    const ChildResult result = run();
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(m_game.read("boxes.txt"), "Message\tCan't Open Version File\nSelka\tReinstall\n");
}

TEST_F(TolvaneProgramTest, InitFileListEndsWithoutAWord)
{
    const ChildResult result = run({"INITFILELIST"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(m_game.exists("boxes.txt"));
    EXPECT_FALSE(m_game.exists("SelkaLauncher.log"));
}

TEST_F(TolvaneProgramTest, WithoutASkinItEndsBeforeAnyPatchStep)
{
    std::remove(m_game.file("system/setting.cfg").c_str());
    const ChildResult result = run();
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(m_game.exists("SelkaLauncher.log"));
}

TEST_F(TolvaneProgramTest, ShowingTheWindowAndItsNoticeViewStartsNoMessageBus)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (the accessibility bridge is the X11 platform's)";
    // A desktop without a session bus, where the bus library would launch one through
    // "dbus-launch": a stand-in of that program first on the search path records every start.
    const std::string launched = m_game.file("dbus-launched");
    m_game.write("bin/dbus-launch", "#!/bin/sh\necho \"$@\" >> '" + launched + "'\nexit 1\n");
    fs::permissions(m_game.file("bin/dbus-launch"), fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(std::string(SELKA_GAME_DIR) + "/" SELKA_NOTICE_MODULE_NAME,
                  m_game.file(SELKA_NOTICE_MODULE_NAME));
    const char* busAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedAddress = busAddress ? busAddress : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    {
        RunningChild child(m_game.file("Tolvane"), {}, m_game.path(),
                           {{"QT_QPA_PLATFORM", "xcb"},
                            {"PATH", m_game.file("bin") + ":" + std::getenv("PATH")},
                            {"XDG_RUNTIME_DIR", m_game.path()},
                            {"XDG_CONFIG_HOME", m_game.file("config")},
                            {"TOLVANE_MESSAGEBOX_LOG", m_game.file("boxes.txt")}});
        // The version check follows the window's first showing by a second; the notice view's
        // engine is loaded once the window has painted. Some time for both.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (child.running() && std::chrono::steady_clock::now() < deadline &&
               m_game.read("SelkaLauncher.log").find("Request Error") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(child.running());
        child.terminate();
        child.wait(30000);
    }
    if (busAddress)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
    EXPECT_FALSE(m_game.exists("dbus-launched")) << m_game.read("dbus-launched");
}
