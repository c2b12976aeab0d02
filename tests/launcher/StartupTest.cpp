/*
 * Drives CTolvaneApp's startup against a throwaway game folder. Each test builds the app over a
 * RecordingUi, which counts dialog runs and records message boxes and quit codes. The test then
 * calls InitInstance, sometimes ExitInstance, and checks the result. SetUp points the runtime and
 * config directories at the folder, so the instance guard and the user registry file belong to one
 * test only. It also writes a skin and a twelve-character version file, so a normal start reaches
 * the dialog. Cases cover the instance and window guards, version-file failures, handing a new
 * launcher copy to the helper and its retry marker, the INITFILELIST switch and a missing skin.
 */
#include "launcher/TolvaneApp.h"
#include "patch/LauncherLog.h"
#include "patch/sequence/PatchState.h"
#include "platform/InstanceGuard.h"
#include "platform/Process.h"
#include "platform/UpdateMarker.h"
#include "platform/UserRegistry.h"
#include "tests/launcher/RecordingUi.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

// The failure test expects this caption and the invalidateVersion message as its second box, so
// changing them means changing that test too.
const char* const kSkin = "usingSkin = [s]\n[s]\nmessageBox_caption \"Selka\"\n"
                          "messageBox_message_invalidateVersion \"Please reinstall the game\"\n";

// A game folder with per-user state of its own: registry file and instance guard.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // patchState() is shared by every test in this process, so it is reset first; otherwise
        // version strings set by an earlier test would still be there.
        resetPatchState();
        // The class comment says the instance guard and registry file are per-user state; pointing
        // both directories into the game folder keeps each test's guard and registry apart from
        // other tests and from the real user's.
        setenv("XDG_RUNTIME_DIR", m_game.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_game.path() + "/config").c_str(), 1);
        // TearDown clears this path again, so the log setting does not point into a folder that is
        // removed after the test.
        setLauncherLogPathForTesting(m_game.file("SelkaLauncher.log"));
        m_game.write("system/setting.cfg", kSkin);
        // Twelve characters; the failure test shows eleven are rejected as incorrect, and the
        // normal-start test expects exactly this string as the installed version.
        m_game.write("SelkaVerInfo.ver", "202612160001");
    }
    void TearDown() override { setLauncherLogPathForTesting(""); }

    // Installs a helper stand-in that leaves a marker file when it runs.
    void installHelper()
    {
        // The script writes hastor-ran in its working directory, and helperRan() looks for it in
        // the game folder.
        m_game.write("Hastor", "#!/bin/sh\necho started > hastor-ran\n");
        // Without the execute bit the script could not be started; the "helper not a program" case
        // writes the file without this step.
        chmod(m_game.file("Hastor").c_str(), 0755);
    }
    // The helper runs as a separate process, so its marker appears at some later time.
    bool helperRan()
    {
        // Polls up to 150 times at 20 ms, so it gives up after about 3 s.
        for (int i = 0; i < 150 && !m_game.exists("hastor-ran"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return m_game.exists("hastor-ran");
    }

    TempGameFolder m_game;
    // onDialog stands in for the dialog; its return value is the dialog's result. dialogRuns,
    // boxes and quitCodes record what the app asked of the UI.
    RecordingUi m_host;
};

} // namespace

TEST_F(StartupTest, NormalStartRunsTheDialogHoldingTheGuard)
{
    bool guardHeldInDialog = false;
    bool secondRefused = false;
    // The callback runs while the dialog is up, so it sees the guard as held mid-run; a second
    // guard taken in the same process must be refused as HeldByOther.
    m_host.onDialog = [&](CTolvaneApp& app) {
        guardHeldInDialog = app.holdsInstanceGuard();
        platform::InstanceGuard second;
        secondRefused = second.acquire(kInstanceGuardName) == platform::InstanceGuard::Result::HeldByOther;
        return IDCANCEL;
    };
    {
        CTolvaneApp app(m_host, "");
        // InitInstance returns false once the dialog has ended, yet posts no quit code.
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(m_host.dialogRuns, 1);
        EXPECT_TRUE(guardHeldInDialog);
        EXPECT_TRUE(secondRefused);
        EXPECT_TRUE(m_host.quitCodes.empty());
        EXPECT_TRUE(m_host.boxes.empty());
        EXPECT_STREQ(patchState().installedVersion, "202612160001");
        EXPECT_STREQ(patchState().serverVersionFileName, "2026OrvVerInfo_New.ver");
        // ExitInstance is what releases the instance guard.
        app.ExitInstance();
        EXPECT_FALSE(app.holdsInstanceGuard());
    }
    // The application object writes the saved choices when it goes.
    EXPECT_NE(m_game.read("system/launcher.sav").find("resolution = 1\r\n"), std::string::npos);
}

TEST_F(StartupTest, EveryStartRecordsTheExecutablePath)
{
    // A stale path is seeded first, so the test shows that startup overwrites an existing value
    // and does not only fill in a missing one.
    ASSERT_TRUE(platform::writeUserString(kRegistryKey, kRegistryValue, "/old/place/Tolvane"));
    CTolvaneApp app(m_host, "");
    app.InitInstance();
    EXPECT_EQ(platform::readUserString(kRegistryKey, kRegistryValue), platform::executablePath());
    // The registry file sits under the XDG_CONFIG_HOME set in SetUp.
    EXPECT_EQ(platform::userRegistryFile(kRegistryKey), m_game.path() + "/config/Software/Selka_Brevin.reg");
}

TEST_F(StartupTest, VersionFileFailuresShowTwoBoxesAndEndWithCodeOne)
{
    struct Case
    {
        const char* name;
        const char* content; // null: no file
        const char* firstText;
    };
    const std::vector<Case> cases = {
        {"missing", nullptr, "Can't Open Version File"},
        {"eleven bytes", "20261216000", "Version File is Incorrect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingUi ui;
        // SetUp wrote a valid version file, so each case removes it first; for the missing case
        // nothing is written back.
        std::remove(m_game.file("SelkaVerInfo.ver").c_str());
        if (c.content)
            m_game.write("SelkaVerInfo.ver", c.content);
        CTolvaneApp app(ui, "");
        app.InitInstance();
        EXPECT_EQ(ui.dialogRuns, 0);
        // Both boxes are shown before the quit: first a generic unowned "Message" box, then the
        // skin's caption and text.
        ASSERT_EQ(ui.boxes.size(), 2u);
        EXPECT_EQ(ui.boxes[0].text, c.firstText);
        EXPECT_EQ(ui.boxes[0].caption, "Message");
        EXPECT_EQ(ui.boxes[0].owner, MessageBoxOwner::None);
        EXPECT_EQ(ui.boxes[1].text, "Please reinstall the game");
        EXPECT_EQ(ui.boxes[1].caption, "Selka");
        EXPECT_EQ(ui.quitCodes, std::vector<int>{1});
        // After the failure no guard is held, so a later launcher is not blocked.
        EXPECT_FALSE(app.holdsInstanceGuard());
    }
}

TEST_F(StartupTest, ANewLauncherCopyHandsOverToTheHelper)
{
    installHelper();
    // A Tolvane.new file next to the launcher is what starts the handover: no dialog, quit code 0,
    // and the helper is started.
    m_game.write("Tolvane.new", "new launcher");
    CTolvaneApp app(m_host, "");
    app.InitInstance();
    EXPECT_EQ(m_host.dialogRuns, 0);
    EXPECT_EQ(m_host.quitCodes, std::vector<int>{0});
    EXPECT_FALSE(app.holdsInstanceGuard());
    EXPECT_TRUE(helperRan());
    // The executable path is still recorded when startup hands over.
    EXPECT_EQ(platform::readUserString(kRegistryKey, kRegistryValue), platform::executablePath());
}

// A helper that is missing (an antivirus took it) or does not start is a failed try of the copy:
// marked as such, and the launcher starts normally instead of ending without a word.
TEST_F(StartupTest, ANewCopyTheHelperCannotTakeIsMarkedAndTheLauncherStartsNormally)
{
    struct Case
    {
        const char* name;
        const char* helper; // content of "Hastor", null for none
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"helper missing", nullptr,
         "The launcher was not updated: Hastor is missing. Reinstalling the game mends it."},
        {"helper not a program", "not a program",
         "The launcher was not updated: Hastor could not be started. Reinstalling the game mends it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case removes the previous case's helper and any Tolvane.new.failed, so it starts
        // without either.
        std::remove(m_game.file("Hastor").c_str());
        std::remove(m_game.file("Tolvane.new.failed").c_str());
        if (c.helper)
            m_game.write("Hastor", c.helper);
        m_game.write("Tolvane.new", "new launcher");
        RecordingUi ui;
        bool guarded = false;
        ui.onDialog = [&](CTolvaneApp& app) {
            guarded = app.holdsInstanceGuard();
            return IDCANCEL;
        };
        // lastTry must be at or after this moment, showing the failure is stamped with the current
        // clock.
        const std::time_t before = std::time(nullptr);
        {
            CTolvaneApp app(ui, "");
            app.InitInstance();
            app.ExitInstance();
        }
        EXPECT_EQ(ui.dialogRuns, 1);
        EXPECT_TRUE(guarded);
        EXPECT_TRUE(ui.quitCodes.empty());
        const platform::UpdateMarker marker = platform::readUpdateMarker(m_game.file("Tolvane.new"));
        EXPECT_TRUE(marker.marked);
        EXPECT_EQ(marker.failure, c.failure);
        EXPECT_EQ(marker.tries, 1);
        // tries is 1 after one start, so each failed handover counts once.
        EXPECT_GE(marker.lastTry, before);
    }
}

// The helper marks a copy it failed with; the launcher then runs instead of handing that copy
// over again, until a retry is due. A marker written for an earlier copy (another size or
// modification time) holds nothing back.
TEST_F(StartupTest, ACopyTheHelperFailedWithIsHandedOverAgainOnlyWhenATryIsDue)
{
    // Every tried time below is relative to this one instant, taken before any case runs.
    const std::time_t now = std::time(nullptr);
    struct Case
    {
        const char* name;
        std::vector<std::time_t> failedTries;
        std::function<void(TempGameFolder&)> afterMarking;
        bool handsOver;
    };
    // One try 10 s ago is still held back, but one 120 s ago is due. After three tries, a last try
    // 7200 s ago is still held back, so more tries mean a longer wait. The last two cases change
    // the copy after marking; the marker then matches nothing and the copy is handed over.
    const std::vector<Case> cases = {
        {"same copy, tried 10 s ago", {now - 10}, [](TempGameFolder&) {}, false},
        {"same copy, tried 2 min ago", {now - 120}, [](TempGameFolder&) {}, true},
        {"same copy, three tries, the last 2 h ago",
         {now - 9000, now - 8000, now - 7200},
         [](TempGameFolder&) {},
         false},
        {"a later copy of another size",
         {now - 10},
         [](TempGameFolder& g) { g.write("Tolvane.new", "newer launcher"); },
         true},
        {"a later copy of the same size",
         {now - 10},
         [](TempGameFolder& g) {
             // The content keeps the same size, but its modification time moves 2 s later, so only
             // the time tells this copy from the marked one.
             const std::string copy = g.file("Tolvane.new");
             std::filesystem::last_write_time(copy, std::filesystem::last_write_time(copy) +
                                                        std::chrono::seconds(2));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs InitInstance in one fixture, so the shared patch state is reset per case
        // as well.
        resetPatchState();
        installHelper();
        std::remove(m_game.file("hastor-ran").c_str());
        std::remove(m_game.file("Tolvane.new.failed").c_str());
        m_game.write("Tolvane.new", "new launcher");
        // Each call records one more failed try at the given time.
        for (std::time_t at : c.failedTries)
            ASSERT_TRUE(platform::recordUpdateFailure(m_game.file("Tolvane.new"), "The copy failed.", at));
        c.afterMarking(m_game);
        RecordingUi ui;
        {
            CTolvaneApp app(ui, "");
            app.InitInstance();
            app.ExitInstance();
        }
        if (c.handsOver) {
            EXPECT_EQ(ui.dialogRuns, 0);
            EXPECT_EQ(ui.quitCodes, std::vector<int>{0});
            EXPECT_TRUE(helperRan());
        } else {
            EXPECT_EQ(ui.dialogRuns, 1);
            EXPECT_TRUE(ui.quitCodes.empty());
            // The absence of a file cannot be polled for, so the test waits long enough for a
            // started helper to have written its marker before checking.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(m_game.exists("hastor-ran"));
        }
    }
}

// The run starts the helper itself before it ends the window with the self-update result (so a
// helper that does not start leaves the window ready with the failure): the application starts
// nothing after any result.
TEST_F(StartupTest, NoResultOfTheWindowStartsTheHelperAgain)
{
    // The helper is installed but no Tolvane.new is written, so only the dialog's result could
    // start it; none of the three results does.
    for (int result : {kResultSelfUpdate, IDOK, IDCANCEL}) {
        SCOPED_TRACE(result);
        installHelper();
        std::remove(m_game.file("hastor-ran").c_str());
        RecordingUi ui;
        ui.onDialog = [&](CTolvaneApp&) { return result; };
        CTolvaneApp app(ui, "");
        app.InitInstance();
        app.ExitInstance();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(m_game.exists("hastor-ran"));
    }
}

TEST_F(StartupTest, ASecondLauncherEndsSilentlyWhileTheFirstShowsItsWindow)
{
    RecordingUi second;
    bool secondHeldAGuard = true;
    auto secondTook = std::chrono::milliseconds::max();
    m_host.onDialog = [&](CTolvaneApp&) {
        // This second launcher is built inside the first one's dialog, while the first holds both
        // guards.
        CTolvaneApp app(second, "");
        // The first runs: the second gives way at once, however long it would wait for one
        // that is ending.
        app.setEndingLauncherPatience(std::chrono::seconds(60));
        const auto started = std::chrono::steady_clock::now();
        app.InitInstance();
        secondTook =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // Giving way means holding neither guard afterwards.
        secondHeldAGuard = app.holdsInstanceGuard() || app.holdsWindowGuard();
        return IDCANCEL;
    };
    CTolvaneApp first(m_host, "");
    first.InitInstance();
    first.ExitInstance();
    EXPECT_EQ(second.dialogRuns, 0);
    EXPECT_TRUE(second.boxes.empty());
    EXPECT_EQ(second.quitCodes, std::vector<int>{0});
    EXPECT_FALSE(secondHeldAGuard);
    EXPECT_LT(secondTook, std::chrono::seconds(30));

    // Once the first has ended, a new launcher runs normally.
    RecordingUi ui;
    // The first's ExitInstance has released its guards, though the object itself still exists.
    CTolvaneApp again(ui, "");
    again.InitInstance();
    EXPECT_EQ(ui.dialogRuns, 1);
}

TEST_F(StartupTest, ASecondLauncherWaitsForOneThatIsEndingAndThenStartsNormally)
{
    // The first launcher's window has closed; its run is still winding down (the instance
    // guard is held until ExitInstance).
    CTolvaneApp first(m_host, "");
    // InitInstance returns once the dialog closes; the window guard is released then, while the
    // instance guard stays until ExitInstance.
    first.InitInstance();
    ASSERT_EQ(m_host.dialogRuns, 1);
    ASSERT_TRUE(first.holdsInstanceGuard());
    EXPECT_FALSE(first.holdsWindowGuard());

    RecordingUi secondHost;
    RecordingUi thirdHost;
    int secondResolution = -1;
    secondHost.onDialog = [&](CTolvaneApp& app) {
        secondResolution = app.settings().resolution;
        return IDCANCEL;
    };
    // A choice the player made in the first window, saved as the first ends.
    first.settings().resolution = 4;
    std::atomic<bool> secondReturned{false};
    std::thread second([&] {
        CTolvaneApp app(secondHost, "");
        app.InitInstance();
        secondReturned = true;
        app.ExitInstance();
    });
    // After 500 ms the second should still be blocked waiting for the first, which has not ended
    // yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool waited = !secondReturned;
    // A third launcher meanwhile gives way to the one that waits.
    CTolvaneApp third(thirdHost, "");
    // With no patience, the third does not wait for the first; it sees a launcher waiting, quits
    // with 0 and shows nothing.
    third.setEndingLauncherPatience(std::chrono::milliseconds(0));
    third.InitInstance();
    // Ending the first frees the waiting second; the thread is joined before its results are
    // checked.
    first.ExitInstance();
    second.join();

    EXPECT_TRUE(waited);
    EXPECT_EQ(secondHost.dialogRuns, 1);
    EXPECT_EQ(secondResolution, 4);
    EXPECT_TRUE(secondHost.quitCodes.empty());
    EXPECT_EQ(thirdHost.dialogRuns, 0);
    EXPECT_EQ(thirdHost.quitCodes, std::vector<int>{0});
}

TEST_F(StartupTest, AnEndingLauncherThatDoesNotEndIsWaitedForOnlySoLong)
{
    // The guard is held with no window guard and no ExitInstance to come, like a launcher that
    // never finishes ending.
    platform::InstanceGuard ending;
    ASSERT_EQ(ending.acquire(kInstanceGuardName), platform::InstanceGuard::Result::Acquired);
    CTolvaneApp app(m_host, "");
    app.setEndingLauncherPatience(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    app.InitInstance();
    // InitInstance waits out the full 300 ms patience, then quits silently with code 0.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(m_host.dialogRuns, 0);
    EXPECT_EQ(m_host.quitCodes, std::vector<int>{0});
    EXPECT_FALSE(app.holdsWindowGuard());
}

TEST_F(StartupTest, InitFileListEndsSilentlyOnlyInCapitals)
{
    struct Case
    {
        const char* commandLine;
        int dialogRuns;
    };
    // Only the exact, whole command line in capitals ends silently; lowercase or an extra argument
    // starts normally.
    for (const Case c : {Case{"INITFILELIST", 0}, Case{"initfilelist", 1}, Case{"INITFILELIST x", 1}}) {
        SCOPED_TRACE(c.commandLine);
        RecordingUi ui;
        CTolvaneApp app(ui, c.commandLine);
        app.InitInstance();
        EXPECT_EQ(ui.dialogRuns, c.dialogRuns);
        EXPECT_TRUE(ui.boxes.empty());
        if (c.dialogRuns == 0) {
            EXPECT_EQ(ui.quitCodes, std::vector<int>{0});
            EXPECT_FALSE(app.holdsInstanceGuard());
        }
    }
}

TEST_F(StartupTest, AMissingSkinPostsQuitWithCodeOne)
{
    // The constructor alone posts quit code 1 when the skin is missing; InitInstance is never
    // called.
    std::remove(m_game.file("system/setting.cfg").c_str());
    CTolvaneApp app(m_host, "");
    EXPECT_EQ(m_host.quitCodes, std::vector<int>{1});
}
