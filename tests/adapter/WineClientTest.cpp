// The channel adapter for Windows in the native Win32 sample client (SELKAClient.exe), run under
// Wine on this test's display: the client's own GetMessage loop is the only loop in the process,
// so every callback it records came through the adapter's message hook. The sandbox and the player's
// input run here, on Linux; the SDK inside Wine reaches the sandbox over loopback.
//
// The Windows game folder (SELKA_WINDOWS_GAME_DIR: the DLLs, Qt's plug-ins, the compiler's runtime)
// is linked file by file into a fresh folder per run, with the session and settings files beside.
#include "tests/adapter/TestGame.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/SandboxServer.h"
#include "tests/support/TempGameFolder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kWindowsGame = SELKA_WINDOWS_GAME_DIR;

// Runs a shell command in the background; `finished()` tells whether it ended.
class Background
{
public:
    explicit Background(const std::string& command)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Background()
    {
        if (!finished()) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool finished()
    {
        if (m_done)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_done = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_done;
    }
    bool waitFor(int seconds)
    {
        for (int i = 0; i < seconds * 20 && !finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return finished();
    }
    int status() const { return m_status; }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = -1;
};

class WineClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kWindowsGame + "/SELKAClient.exe") || !fs::exists(kWindowsGame + "/Qt5Core.dll"))
            GTEST_SKIP() << "no Windows game folder with the client and Qt at " << kWindowsGame;
        for (const fs::directory_entry& entry : fs::directory_iterator(kWindowsGame))
            fs::create_symlink(entry.path(), fs::path(m_game.path()) / entry.path().filename());
        // The SDK keeps its saved accounts under the user's Documents, which a new prefix links to
        // the Unix home: this prefix gets a folder of its own, emptied for every run, so that each
        // run starts as a player's first.
        const char* prefix = std::getenv("WINEPREFIX");
        const passwd* user = ::getpwuid(::getuid());
        ASSERT_TRUE(prefix && user);
        const fs::path documents = fs::path(prefix) / "drive_c/users" / user->pw_name / "Documents";
        if (fs::is_symlink(documents))
            fs::remove(documents);
        fs::remove_all(documents);
        fs::create_directories(documents);
    }

    // The client under Wine in the game folder; `arguments` go to the client.
    std::string clientCommand(const std::string& arguments, const std::string& environment = {}) const
    {
        return "cd '" + m_game.path() + "' && " + environment +
               " '" SELKA_SOURCE_DIR "/tests/windows/run-under-wine.sh' SELKAClient.exe " + arguments +
               " >client.out 2>&1";
    }

    std::string record() const { return m_game.read("SELKAClient.record"); }

    // The player's part, in the background: waits for the login window over the client and logs in
    // with `login`, a command of tests/support/sdk-window-input.sh given the client's process id,
    // with real pointer and key events.
    std::unique_ptr<Background> player(const std::string& login)
    {
        m_game.write("player.sh", "set -e\n. '" SELKA_SOURCE_DIR "/tests/support/sdk-window-input.sh'\n"
                                  "pid=$(sdk_client_pid . 30)\n"
                                  "sdk_wait_window \"$pid\" login 90 >/dev/null\n" +
                                      login + "\necho done\n");
        return std::make_unique<Background>("cd '" + m_game.path() + "' && bash player.sh >player.out 2>&1");
    }

    // The sandbox on HTTPS with its CA, by the host name the certificate carries (Schannel matches
    // names only, not addresses; a Linux path reads as a path on the drive of the working folder),
    // for the SDK and the channel.
    // `sdkSettings`: further settings of the SDK (the game box's port).
    void useSandbox(const SandboxServer& sandbox, QJsonObject sdkSettings = {})
    {
        const std::string root = "https://localhost:" + std::to_string(sandbox.port());
        sdkSettings.insert("serviceRoot", QString::fromStdString(root));
        sandbox.writeSdkSettings(m_game.path(), sdkSettings);
        m_game.write("CoreSDK.ini", "[Channel]\nserviceRoot=" + root + "\nappId=" + sandbox.config().appId +
                                        "\nappSecret=" + sandbox.config().appSecret + "\ncaFile=" +
                                        sandbox.caFile() + "\nrecord=channel.record\npay=sdk\n");
    }

    TempGameFolder m_game;
};

// The record of a finished run, or the failure with what the client printed.
::testing::AssertionResult ranToItsEnd(Background& client, const TempGameFolder& game, int seconds)
{
    if (!client.waitFor(seconds))
        return ::testing::AssertionFailure() << "the client did not end in " << seconds << " s:\n"
                                             << game.read("SELKAClient.record");
    if (client.status() != 0)
        return ::testing::AssertionFailure() << "the client ended with " << client.status() << "\n"
                                             << game.read("client.out") << game.read("SELKAClient.record");
    return ::testing::AssertionSuccess();
}

} // namespace

// The adapter's conversions go through the Windows code-page functions: the system's ANSI code page
// is the one Wine derives from the locale it runs in, and the game's bytes are read in it.
TEST_F(WineClientTest, GameTextsAreReadInTheSystemAnsiCodePage)
{
    struct Case
    {
        const char* locale;
        std::string roleName;   // bytes of the game's code page
        std::string serverName; // the same through the "local 8-bit" conversion
        std::string utf8Role;
        std::string utf8Server;
    };
    const std::vector<Case> cases = {
        // Code page 936 (GBK): 张三 and 一区.
        {"zh_CN.UTF-8", "\xD5\xC5\xC8\xFD", "\xD2\xBB\xC7\xF8", "\xE5\xBC\xA0\xE4\xB8\x89",
         "\xE4\xB8\x80\xE5\x8C\xBA"},
        // Code page 1252: the same bytes are Latin letters.
        {"en_US.UTF-8", "\xD5\xC5\xC8\xFD", "\xE9t\xE9", "\xC3\x95\xC3\x85\xC3\x88\xC3\xBD",
         "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        m_game.write("SELKAClient.session",
                     "roleName=" + c.roleName + "\nserverName=" + c.serverName + "\nsubmitWaitMs=200\n");
        Background client(clientCommand("--steps submit --close-after 100",
                                        std::string("LC_ALL=") + c.locale + " LANG=" + c.locale));
        ASSERT_TRUE(ranToItsEnd(client, m_game, 120));
        const std::string text = record();
        EXPECT_NE(text.find("converted roleName=" + c.utf8Role + " serverName=" + c.utf8Server + "\n"),
                  std::string::npos)
            << text;
    }
}

// The channel's answer is a Qt posted event. A game whose loop takes every message off the queue
// dispatches Qt's own window messages too; one that takes only its window's messages never does,
// and there the adapter's message hook, run on each message the game takes, serves the event.
// Before init the SDK is not loaded, so the channel's payment through the SDK ends at once.
TEST_F(WineClientTest, PostedEventsReachTheGameWhicheverMessagesItsLoopTakes)
{
    for (const char* loop : {"all", "window"}) {
        SCOPED_TRACE(loop);
        m_game.write("SELKAClient.session", "steps=pay\npayWaitMs=8000\n");
        Background client(clientCommand(std::string("--loop ") + loop + " --close-after 100"));
        ASSERT_TRUE(ranToItsEnd(client, m_game, 120));
        const std::string text = record();
        EXPECT_NE(text.find("step pay\ncallback payResult=loading dll err\n"), std::string::npos) << text;
    }
}

// A whole session as a game runs it, in a game window of 1280 x 800 (outer size): the channel's
// and the SDK's initialisation, the login window over the game window (placed against the game
// window's real Win32 rectangle) where the player logs in on the account page with real pointer and
// key events, the role report, a payment through the QR-code window (paid by the sandbox's demo
// mode), and the logout.
TEST_F(WineClientTest, LogsInThroughTheLoginWindowAndPaysThroughTheQrWindow)
{
    if (!fs::exists(kWindowsGame + "/corvessaSDK2.dll"))
        GTEST_SKIP() << "no corvessaSDK2.dll in " << kWindowsGame;
    SandboxConfig config;
    config.demo = true;
    config.extraArgs = {"--demo-pay-delay", "1000"};
    SandboxServer sandbox(config);
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    ASSERT_EQ(verifyDemoIdentity(sandbox), "");
    useSandbox(sandbox);
    m_game.write("SELKAClient.session", "steps=init,login,submit,pay,logout\nappSecret=" + config.appSecret +
                                            "\nroleName=Brevin\nroleLevel=31\nloginWaitMs=90000\n"
                                            "payWaitMs=90000\n");

    Background client(clientCommand("--size 1280x800 --close-after 300"));
    const auto input = player("sdk_log_in_on_account_page \"$pid\" demo01 demo123");
    ASSERT_TRUE(input->waitFor(150)) << record();
    EXPECT_EQ(m_game.read("player.out"), "done\n") << record();
    ASSERT_TRUE(ranToItsEnd(client, m_game, 150));

    const std::string text = record();
    const std::string toast = "sdk window shown [0-9]+x[0-9]+ at -?[0-9]+,-?[0-9]+\n";
    const std::string toastClosed = "sdk window closed [0-9]+x[0-9]+ at -?[0-9]+,-?[0-9]+\n";
    const std::regex expected(
        "client started\n"
        "game window ([0-9]+),([0-9]+),([0-9]+),([0-9]+)\n"
        "adapter loaded\n"
        "step init\n"
        "callback initSuccess=\\{\\\\n    \"channel_id\": \"selka-pc\",\\\\n    \"cp_channel_id\": "
        "\"1001\"\\\\n\\}\\\\n\n"
        "step login\n"
        "sdk window shown 344x344 at ([0-9]+),([0-9]+)\n"
        "sdk window closed 344x344 at [0-9]+,[0-9]+\n"
        "callback loginSuccess=\\{\"channel_user_id\":\"ch100001\",\"user_id\":\"100001\","
        "\"username\":\"demo01\"\\}\n"
        "step submit\n"
        "converted roleName=Brevin serverName=Server 1\n"
        "callback submitSuccess=\n"
        "step pay\n"
        "sdk window shown 400x400 at ([0-9]+),([0-9]+)\n"
        "(sdk window closed 400x400 at [0-9]+,[0-9]+\n" +
        toast + "|" + toast + "sdk window closed 400x400 at [0-9]+,[0-9]+\n)" + toastClosed +
        "payment window closed\n"
        "step logout\n"
        "client closed\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, expected)) << text;
    // Both windows placed over the centre of the game window's rectangle as GetWindowRect gives it,
    // sized from its height: the login window 344 pixels a side; the payment window is placed for
    // 420 and keeps its fixed 400 x 400.
    const int gameCentreX = (std::stoi(match[1]) + std::stoi(match[3])) / 2;
    const int gameCentreY = (std::stoi(match[2]) + std::stoi(match[4])) / 2;
    EXPECT_NEAR(std::stoi(match[5]) + 344 / 2, gameCentreX, 1) << text;
    EXPECT_NEAR(std::stoi(match[6]) + 344 / 2, gameCentreY, 1) << text;
    EXPECT_NEAR(std::stoi(match[7]) + 420 / 2, gameCentreX, 1) << text;
    EXPECT_NEAR(std::stoi(match[8]) + 420 / 2, gameCentreY, 1) << text;

    // The order the SDK created for the channel's payment, paid and seen paid.
    EXPECT_EQ(sandbox.firstQrOrderStatus(), "paid");
    const std::string channel = m_game.read("channel.record");
    EXPECT_NE(channel.find("vuroLogin 100001|||token\n"), std::string::npos) << channel;
}

// The windows in the subtree of the notification area (trayer) on this display, as xwininfo lists
// them (one line each); empty when there is none.
static std::vector<std::string> notificationAreaWindows(const TempGameFolder& scratch)
{
    Background list(
        "area=$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -n 1); [ -n \"$area\" ] && "
        "xwininfo -tree -id \"$area\" >'" +
        scratch.file("tray-tree.txt") + "' 2>/dev/null");
    std::vector<std::string> windows;
    if (!list.waitFor(10) || list.status() != 0)
        return windows;
    std::istringstream tree(scratch.read("tray-tree.txt"));
    for (std::string line; std::getline(tree, line);)
        if (std::regex_search(line, std::regex("^ +0x[0-9a-f]+ ")))
            windows.push_back(line);
    return windows;
}

// With the game box running, the SDK's login takes the box's token: no login window, the login
// callback with the account the box's token belongs to, the box greeted once. Logged in, the user
// centre's icon docks in the desktop's notification area (a window Wine embeds there).
TEST_F(WineClientTest, WithTheGameBoxRunningTheLoginTakesTheBoxsTokenAndTheTrayIconShows)
{
    if (!fs::exists(kWindowsGame + "/corvessaSDK2.dll"))
        GTEST_SKIP() << "no corvessaSDK2.dll in " << kWindowsGame;
    std::unique_ptr<SandboxServer> sandbox;
    std::unique_ptr<GameBoxProcess> box;
    const std::string failed = startDemoServices(m_game.path(), sandbox, box);
    ASSERT_EQ(failed, "");
    ASSERT_EQ(verifyDemoIdentity(*sandbox), "");
    useSandbox(*sandbox, QJsonObject{{"gameBoxPort", box->port()}});
    m_game.write("SELKAClient.session",
                 "steps=init,login\nappSecret=" + sandbox->config().appSecret + "\nloginWaitMs=60000\n");
    Background trayer("exec trayer --edge top --align right --widthtype pixel --width 120 --height 24 "
                      "--SetDockType false");
    std::vector<std::string> before;
    for (int i = 0; i < 100 && before.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        before = notificationAreaWindows(m_game);
    }
    ASSERT_FALSE(before.empty()) << "no notification area";

    // The client stays open after its steps: it ends with this test.
    Background client(clientCommand(""));
    const std::string loggedIn = "step login\ncallback loginSuccess={\"channel_user_id\":\"ch100001\","
                                 "\"user_id\":\"100001\",\"username\":\"demo01\"}\n";
    // Until the login's outcome, or a login window that would wait for the player.
    const auto decided = [this] {
        const std::string text = record();
        return text.find("callback login") != std::string::npos ||
               text.find("timeout login") != std::string::npos ||
               text.find("sdk window shown") != std::string::npos;
    };
    for (int i = 0; i < 1200 && !decided() && !client.finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string text = record();
    ASSERT_NE(text.find(loggedIn), std::string::npos) << text << m_game.read("client.out");
    EXPECT_EQ(text.find("sdk window shown"), std::string::npos) << text;

    std::vector<std::string> after = before;
    for (int i = 0; i < 200 && after.size() <= before.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = notificationAreaWindows(m_game);
    }
    std::string listed;
    for (const std::string& line : after)
        listed += line + "\n";
    EXPECT_GT(after.size(), before.size()) << "no icon docked in the notification area:\n" << listed;

    // What the box printed: the SDK's connection, its greeting and the answer.
    std::string boxLines;
    for (std::string line; !(line = box->readLine(2000)).empty();)
        boxLines += line + "\n";
    EXPECT_NE(boxLines.find("greeting {\"action\":\"loginFromBoxGame\""), std::string::npos) << boxLines;
    EXPECT_NE(boxLines.find("sent token frame with pid\n"), std::string::npos) << boxLines;
}

// A phone login on the login window's first page with the code the sandbox sent: a new phone is a
// new account without a confirmed identity, so the channel asks for the real name, the SDK's
// real-name window follows the login window over the game window, and the game gets no login
// callback.
TEST_F(WineClientTest, APhoneLoginOfANewPlayerGetsTheRealNameWindow)
{
    if (!fs::exists(kWindowsGame + "/corvessaSDK2.dll"))
        GTEST_SKIP() << "no corvessaSDK2.dll in " << kWindowsGame;
    SandboxServer sandbox;
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    useSandbox(sandbox);
    m_game.write("SELKAClient.session", "steps=init,login\nloginWaitMs=30000\n");

    Background client(clientCommand("--size 1280x800 --close-after 300"));
    // The code the sandbox sent to the phone, as the player reads it off the phone.
    m_game.write("sent-code.sh", "curl -s --cacert '" + sandbox.caFile() + "' '" + sandbox.root() +
                                     "/__sandbox/codes?target=13800000000' | grep -o '\"code\":\"[0-9]*\"' | "
                                     "head -n 1 | cut -d'\"' -f4\n");
    const auto input = player("sdk_log_in_on_phone_page \"$pid\" 13800000000 'bash sent-code.sh'");
    ASSERT_TRUE(input->waitFor(150)) << record();
    EXPECT_EQ(m_game.read("player.out"), "done\n") << record();
    ASSERT_TRUE(ranToItsEnd(client, m_game, 150));

    const std::string text = record();
    // The toasts ("发送成功") come and go between; their size depends on the fonts.
    const std::string windows =
        std::regex_replace(text, std::regex("sdk window (shown|closed) (?!344x344)[^\n]*\n"), "");
    const std::regex expected("(.|\n)*step login\n"
                              "sdk window shown 344x344 at 548,308\n"
                              "sdk window closed 344x344 at 548,308\n"
                              "sdk window shown 344x344 at 548,308\n"
                              "timeout login\n"
                              "client closed\n");
    EXPECT_TRUE(std::regex_match(windows, expected)) << text;
    EXPECT_EQ(sandbox.testGet("requests", {{"path", "oauth2/mobileVerifyCodeLogin"}})
                  .value("requests")
                  .toArray()
                  .size(),
              1);
    const std::string channel = m_game.read("channel.record");
    EXPECT_NE(channel.find("vuroLogin "), std::string::npos) << channel;
}

int main(int argc, char** argv)
{
    // Real input events go to whatever window lies under the pointer.
    runOnOwnDisplay(argc, argv, "SELKA_WINE_OWN_DISPLAY");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
