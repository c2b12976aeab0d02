// The whole system in one run: the real Tolvane patches an installation and starts the sample game
// client, which loads Vantrel, logs in the sandbox's demo account through corvessaSDK2 (the game
// box's token) and the channel SDK stand-in, reports its role, asks to pay and logs out. The
// client's record holds every callback it received.
#include "tests/e2e/LauncherRunFixture.h"
#include "tests/sdk/SdkTestEnvironment.h"
#include "tests/support/SandboxServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <thread>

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

TEST_F(AdapterRun, PatchedClientLogsInReportsItsRolePaysAndLogsOutThroughTheAdapter)
{
    SandboxConfig config;
    config.demo = true;
    SandboxServer sandbox(config);
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    GameBoxProcess box;
    ASSERT_TRUE(
        box.start({"--from-sandbox", sandbox.root(), "--account", "demo01", "--ca", sandbox.caFile()}))
        << box.error();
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
    m_game.write("SELKAClient.session",
                 "steps=init,ready,login,submit,pay,logout\nappSecret=" + config.appSecret +
                     "\nroleName=Brevin\nroleLevel=31\npayWaitMs=1500\n");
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
    // The player enters the game once the SDK holds the box's token (it then closes the connection).
    for (std::string line; line.rfind("closed", 0) != 0;) {
        line = box.readLine(30000);
        ASSERT_FALSE(line.empty()) << "the SDK never took the box's token";
    }
    m_game.write("SELKAClient.ready", "");

    const std::string record = waitForRecordLine(m_game, "step logout", 60000);
    EXPECT_NE(record.find("argument=[ selkaonline]\naccepted=true\n"), std::string::npos) << record;
    const std::string expected =
        "crlf=true\n"
        "adapter loaded\n"
        "step init\n"
        "callback initSuccess={\\n    \"channel_id\": \"selka-pc\",\\n    \"cp_channel_id\": "
        "\"1001\"\\n}\\n\n"
        "step ready\n"
        "ready\n"
        "step login\n"
        "callback loginSuccess={\"channel_user_id\":\"ch100001\",\"user_id\":\"100001\","
        "\"username\":\"demo01\"}\n"
        "step submit\n"
        "converted roleName=Brevin serverName=Server 1\n"
        "callback submitSuccess=\n"
        "step pay\n"
        "timeout pay\n"
        "step logout\n";
    EXPECT_NE(record.find(expected), std::string::npos) << record;

    // What the channel and the SDK's service saw: the verification, the report with the mapped and
    // the unchanged type, and the order the SDK created for the channel's payment.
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
    const QJsonArray orders =
        sandbox.testGet("requests", {{"path", "PayMulti/createOrder"}}).value("requests").toArray();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_NE(orders[0].toObject().value("body").toString().indexOf("extra=cvpay:demo01:6&"), -1);
    EXPECT_EQ(messageBoxes(), "");
}

int main(int argc, char** argv)
{
    // The client and the SDK inside it keep their per-user files in a temporary home.
    SdkTestEnvironment environment;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
