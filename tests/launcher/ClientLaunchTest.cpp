// Starting the sample client from a game folder the way the start button does.
#include "patch/launch/ClientLaunch.h"
#include "launcher/LauncherUi.h"
#include "launcher/TolvaneApp.h"
#include "patch/sequence/PatchState.h"
#include "platform/InstanceGuard.h"
#include "tests/support/TempGameFolder.h"

#include "tests/launcher/RecordingUi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

// Each test gets a fresh TempGameFolder and RecordingUi, and SetUp points the runtime and config
// directories into that folder, so files placed under those variables land inside it.
class ClientLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetPatchState();
        setenv("XDG_RUNTIME_DIR", m_game.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_game.file("config").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("SELKA_CLIENT_AUTOCLOSE_MS", "200", 1);
        m_game.write("SelkaVerInfo.ver", "202612160001");
        // The skin selects section [s] and gives its failedRunClient message as "no client", the
        // exact text the missing-client test expects to collect.
        m_game.write("system/setting.cfg",
                     "usingSkin [s]\n[s]\nmessageBox_message_failedRunClient \"no client\"\n");
    }

    // Polls up to 250 times, 20 ms apart (about 5 seconds), until the client's record file
    // contains "crlf=", its last line; on timeout it returns an empty string so the comparison
    // fails instead of hanging.
    std::string waitForRecord()
    {
        for (int i = 0; i < 250; ++i) {
            const std::string record = m_game.read("SELKAClient.record");
            if (record.find("crlf=") != std::string::npos)
                return record;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    }

    TempGameFolder m_game;
    RecordingUi m_host;
};

} // namespace

TEST_F(ClientLaunchTest, TheClientGetsTwelveCharactersAndTheChoicesSavedBeforeItStarts)
{
    std::filesystem::copy_file(std::string(SELKA_GAME_DIR) + "/SELKAClient", m_game.file("SELKAClient"));
    CTolvaneApp app(m_host, "");
    ASSERT_TRUE(app.InitInstance() == false);
    app.settings().resolution = 4;
    app.settings().windowMode = true;
    app.settings().imagePath = "data\\interface\\windows\\image_path_grey.bin";

    // A second guard on the same name must get HeldByOther, proving the app holds the guard before
    // the launch.
    platform::InstanceGuard guard;
    ASSERT_EQ(guard.acquire(kInstanceGuardName), platform::InstanceGuard::Result::HeldByOther);

    std::vector<std::string> boxes;
    // LaunchClient hands any message text to the callback, so IDOK together with an empty list
    // means the start went through.
    EXPECT_EQ(LaunchClient(app, [&boxes](const std::string& t) { boxes.push_back(t); }), IDOK);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ClientLaunchArgument().size(), 12u);
    EXPECT_EQ(ClientLaunchArgument()[0], ' ');

    // A new launcher may run at once.
    EXPECT_EQ(guard.acquire(kInstanceGuardName), platform::InstanceGuard::Result::Acquired);

    // The client echoes its single argument in brackets and the choices it read; these match the
    // values set above only if the launcher saved them before the client started.
    EXPECT_EQ(waitForRecord(), "arguments=1\n"
                               "argument=[" +
                                   ClientLaunchArgument() +
                                   "]\n"
                                   "accepted=true\n"
                                   "resolution=4\n"
                                   "windowMode=true\n"
                                   "imagePath=data\\interface\\windows\\image_path_grey.bin\n"
                                   "crlf=true\n");
}

// Without SELKAClient in the folder, LaunchClient passes the skin's failedRunClient text once,
// still answers IDOK, gives up the instance guard and still writes launcher.sav.
TEST_F(ClientLaunchTest, AMissingClientIsReportedAndTheDialogStillEndsWithOk)
{
    CTolvaneApp app(m_host, "");
    std::vector<std::string> boxes;
    EXPECT_EQ(LaunchClient(app, [&boxes](const std::string& t) { boxes.push_back(t); }), IDOK);
    EXPECT_EQ(boxes, std::vector<std::string>{"no client"});
    EXPECT_FALSE(app.holdsInstanceGuard());
    EXPECT_TRUE(m_game.exists("system/launcher.sav"));
}
