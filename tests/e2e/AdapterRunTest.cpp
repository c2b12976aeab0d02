// The whole system in one run: the real Tolvane patches an installation and starts the sample game
// client, which loads Vantrel and, through it, corvessaSDK2 and the channel SDK stand-in. The SDK's
// login window opens over the client; the sandbox's demo account logs in on its account page with
// real pointer and key events, the client reports its role and pays through the QR-code window
// (the sandbox's demo mode pays the order), the window closes, and the client logs out. The
// client's record holds every callback and every SDK window it saw, in order.
#include "tests/e2e/LauncherRunFixture.h"
#include "tests/sdk/support/SdkTestEnvironment.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/SandboxServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::string waitForRecordLine(const TempGameFolder& game, const std::string& line, int timeoutMs)
{
    std::string text;
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        text = game.read("SELKAClient.record");
        if (text.find("\n" + line + "\n") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
}

} // namespace

using AdapterRun = LauncherRunFixture;

TEST_F(AdapterRun, PatchedClientLogsInThroughTheLoginWindowPaysThroughTheQrWindowAndLogsOut)
{
    SandboxConfig config;
    config.demo = true;
    config.extraArgs = {"--demo-pay-delay", "1000"};
    SandboxServer sandbox(config);
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    // The game box runs, but nobody signed in to it: the SDK gets no token and opens its login window.
    GameBoxProcess box;
    ASSERT_TRUE(box.start({"--never"})) << box.error();
    // demo01 has confirmed its identity, so the channel accepts the login.
    const QJsonObject token = sandbox.testPost("token", {{"username", "demo01"}});
    ASSERT_TRUE(
        sandbox
            .post("user/identity", {{"app_id", config.appId},
                                    {"access_token", token.value("access_token").toString().toStdString()},
                                    {"identity", "11010519491231002X"},
                                    {"name", "\xE5\xBC\xA0\xE4\xB8\x89"}})
            .value("success")
            .toBool());

    sandbox.writeSdkSettings(m_game.path(), QJsonObject{{"gameBoxPort", box.port()}});
    m_game.write("CoreSDK.ini", "[Channel]\nserviceRoot=" + sandbox.root() + "\nappId=" + config.appId +
                                    "\nappSecret=" + config.appSecret + "\ncaFile=" + sandbox.caFile() +
                                    "\nrecord=channel.record\npay=sdk\n");
    m_game.write("SELKAClient.session", "steps=init,login,submit,pay,logout\nappSecret=" + config.appSecret +
                                            "\nroleName=Brevin\nroleLevel=31\nloginWaitMs=60000\n"
                                            "payWaitMs=60000\n");
    m_game.write("_DONOTUSEENGINEPACK", "");
    ZipBuilder patch;
    patch.file("patchnotes\\level1.txt", "level 1\r\n");
    addPatch("202612160001", "202612160002", patch);
    setServerVersion("202612160002");
    serve();

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    ASSERT_TRUE(pressStart(*launcher));

    // The player's part: the account page of the SDK's login window, typed and clicked.
    m_game.write("player.sh", "set -e\n. '" SELKA_SOURCE_DIR "/tests/support/sdk-window-input.sh'\n"
                              "pid=$(sdk_client_pid \"$1\")\n"
                              "sdk_wait_window \"$pid\" login 60 >/dev/null\n"
                              "sdk_log_in_on_account_page \"$pid\" demo01 demo123\n"
                              "echo done\n");
    EXPECT_EQ(commandOutput("bash '" + m_game.file("player.sh") + "' '" + m_game.path() + "' 2>&1"), "done\n")
        << m_game.read("SELKAClient.record");

    const std::string record = waitForRecordLine(m_game, "step logout", 60000);
    EXPECT_NE(record.find("argument=[ selkaonline]\naccepted=true\n"), std::string::npos) << record;
    // Every callback and every window of the SDK over the client, in order. The toast's size
    // depends on the fonts; it is matched apart.
    const std::string toast = "sdk window shown [0-9]+x[0-9]+\n";
    const std::regex expected(
        "adapter loaded\n"
        "step init\n"
        "callback initSuccess=\\{\\\\n    \"channel_id\": \"selka-pc\",\\\\n    \"cp_channel_id\": "
        "\"1001\"\\\\n\\}\\\\n\n"
        "step login\n"
        "sdk window shown 320x320\n"
        "sdk window closed 320x320\n"
        "callback loginSuccess=\\{\"channel_user_id\":\"ch100001\",\"user_id\":\"100001\","
        "\"username\":\"demo01\"\\}\n"
        "step submit\n"
        "converted roleName=Brevin serverName=Server 1\n"
        "callback submitSuccess=\n"
        "step pay\n"
        "sdk window shown 400x400\n"
        "(sdk window closed 400x400\n" +
        toast + "|" + toast + "sdk window closed 400x400\n)" +
        "sdk window closed [0-9]+x[0-9]+\n"
        "payment window closed\n"
        "step logout\n");
    const size_t start = record.find("adapter loaded\n");
    ASSERT_NE(start, std::string::npos) << record;
    const std::string session = record.substr(start);
    EXPECT_TRUE(std::regex_match(session, expected)) << record;

    // The order the SDK created for the channel's payment, paid by the sandbox's demo mode and
    // seen paid by the payment window's polling.
    const QJsonArray orders =
        sandbox.testGet("requests", {{"path", "PayMulti/createOrder"}}).value("requests").toArray();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_NE(orders[0].toObject().value("body").toString().indexOf("extra=cvpay%3Ademo01%3A6&"), -1);
    EXPECT_EQ(sandbox.firstQrOrderStatus(), "paid");
    EXPECT_FALSE(
        sandbox.testGet("requests", {{"path", "pay/unifiedCheck"}}).value("requests").toArray().isEmpty());

    // What the channel saw: the verification of the window's login, the report, the payment.
    const std::string channel = m_game.read("channel.record");
    EXPECT_NE(channel.find("vuroLogin 100001|||token\n"), std::string::npos) << channel;
    EXPECT_NE(channel.find("submiInfo 2 s1|Server 1|r100|Brevin|31|1765843200\n"), std::string::npos)
        << channel;
    EXPECT_NE(channel.find("pay crystal60|demo01|60 crystals|1|6|600|ext|r100|Brevin|31|s1|Server 1\n"),
              std::string::npos)
        << channel;
    const QJsonArray reports = sandbox.testGet("reports").value("reports").toArray();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].toObject().value("kind").toString(), "login");
    EXPECT_EQ(messageBoxes(), "");
}

int main(int argc, char** argv)
{
    runOnOwnDisplay(argc, argv, "SELKA_E2E_OWN_DISPLAY", "1280x900x24");
    // The client and the SDK inside it keep their per-user files in a temporary home.
    SdkTestEnvironment environment;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
