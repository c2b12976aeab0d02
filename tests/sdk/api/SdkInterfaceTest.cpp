// corvessaSDK2 as the channel adapter uses it: loaded at run time, driven through its C functions,
// talking to the sandbox web service and the game-box stand-in on loopback.
#include "tests/sdk/support/SdkDriver.h"
#include "tests/support/SandboxServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

char* text(const char* value)
{
    return const_cast<char*>(value);
}

quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QJsonObject jsonLine(const std::string& line, const std::string& prefix)
{
    if (line.rfind(prefix, 0) != 0)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(prefix.size()))).object();
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The SDK's state lives as long as the process, so every case needs a process of its own. CTest
// runs each case alone; when the program runs several, the second and later ones re-run
// themselves in a child process.
class SdkInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool used = false;
        if (used) {
            m_reran = true;
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
            ASSERT_TRUE(child.waitForFinished(120000));
            EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
            return;
        }
        used = true;
        std::string error;
        m_sdk = sdkLibrary(&error);
        ASSERT_TRUE(error.empty()) << error;
    }

    // A failed case shows what the service saw and what the game was told, for a run that
    // cannot be repeated at will (a loaded machine).
    void TearDown() override
    {
        if (m_reran || !HasFailure())
            return;
        std::string calls;
        for (const CallbackCall& call : callbackCalls())
            calls += call.at + " " + call.tag + ": " + call.text + "\n";
        std::fprintf(stderr, "callbacks:\n%s", calls.c_str());
        if (m_sandbox)
            std::fprintf(stderr, "sandbox log:\n%s", m_sandbox->logText().c_str());
    }

    bool startSandbox(SandboxConfig config = {})
    {
        m_sandbox = std::make_unique<SandboxServer>(config);
        if (!m_sandbox->start()) {
            ADD_FAILURE() << m_sandbox->error();
            return false;
        }
        return true;
    }

    // sdkSettings.ini in the working folder: the sandbox's root, CA, app id and secret, and the
    // game box's port (by default a port nobody listens on).
    void pointSdkAt(quint16 boxPort = 0, const QJsonObject& extra = {})
    {
        QJsonObject members = extra;
        members["gameBoxPort"] = boxPort ? boxPort : unusedPort();
        m_sandbox->writeSdkSettings(QDir::currentPath().toStdString(), members);
    }

    // The game's own values differ from the override file's, which must win.
    void setParameters()
    {
        m_sdk.setSDKParameters(nullptr, nullptr, nullptr, text("9999"), text("game-secret"),
                               text("com.selka.game"), text("Selka"), text("https://policy.example.com"),
                               text("https://agreement.example.com"), nullptr);
    }

    QJsonArray requests(const std::string& path)
    {
        return m_sandbox->testGet("requests", {{"path", path}}).value("requests").toArray();
    }

    bool hasDebugLine(const QString& line) { return debugLines().contains(line); }

    // The request log's entry for a path under the sandbox's root, as the file holds it now.
    QString loggedBody(const QString& path) const
    {
        QSettings log(documents() + "/PCsdk Files/mylog.ini", QSettings::IniFormat);
        log.setIniCodec("UTF-8");
        return log.value("/log/" + QString::fromStdString(m_sandbox->root()) + path).toString();
    }

    // The visible top-level window of the library with that meta-object class name, as a host
    // finds it.
    static QWidget* visibleWindow(const char* className)
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), className) == 0)
                return widget;
        return nullptr;
    }

    // A box that hands over a session the sandbox accepts, for a fresh account.
    void startTokenBox(const std::string& username, std::string* token = nullptr,
                       std::string* userId = nullptr)
    {
        const std::string id = m_sandbox->addAccount(username, "typed-password-1");
        ASSERT_FALSE(id.empty());
        const QJsonObject issued = m_sandbox->testPost("token", {{"username", username}});
        const std::string accessToken = issued.value("access_token").toString().toStdString();
        ASSERT_FALSE(accessToken.empty());
        if (token)
            *token = accessToken;
        if (userId)
            *userId = id;
        ASSERT_TRUE(m_box.start({"--token", accessToken, "--pid", id})) << m_box.error();
    }

    // The SDK handled the token frame once the box saw it close the connection normally.
    void waitForBoxHandOver()
    {
        QElapsedTimer timer;
        timer.start();
        std::string line;
        while (line.rfind("closed", 0) != 0 && timer.elapsed() < kPatientWaitMs)
            line = m_box.readLine(static_cast<int>(kPatientWaitMs - timer.elapsed()));
        ASSERT_EQ(line, "closed 1000");
    }

    // As a game does before it offers a login or a payment: initialisation has succeeded.
    void waitForInit()
    {
        ASSERT_TRUE(waitFor([] { return !callbackTexts("ok").empty() || !callbackTexts("fail").empty(); }));
        ASSERT_EQ(callbackTexts("fail"), std::vector<std::string>{});
    }

    bool m_reran = false;
    SdkFunctions m_sdk;
    std::unique_ptr<SandboxServer> m_sandbox;
    GameBoxProcess m_box;
};

#define FRESH_PROCESS()                                                                                      \
    if (m_reran)                                                                                             \
    return

} // namespace

TEST_F(SdkInterface, InitSucceedsWithSignedRequestsLogAndMarker)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    pointSdkAt();
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    EXPECT_TRUE(callbackCalls().empty()); // never during the call
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    EXPECT_EQ(callbackTexts("ok"), std::vector<std::string>{""});
    EXPECT_TRUE(callbackTexts("fail").empty());

    // The service checked the signature; the body is exactly what an independent signer makes.
    const QJsonArray config = requests("internal/config");
    ASSERT_EQ(config.size(), 1);
    EXPECT_TRUE(config[0].toObject().value("signature_ok").toBool());
    const std::string body = config[0].toObject().value("body").toString().toStdString();
    const QString imei = QString::fromStdString(body).section("imei=", 1).section('&', 0, 0);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(imei).hasMatch()) << body;
    EXPECT_EQ(body, SandboxServer::signedBody(
                        {{"app_id", "1001"}, {"channel", "nimbra"}, {"imei", imei.toStdString()}},
                        "fixture-secret"));

    // The activation report goes out first but on a connection of its own: its answer may come
    // after the configuration's.
    QJsonArray active;
    ASSERT_TRUE(waitFor([this, &active] {
        active = requests("data/active");
        return !active.isEmpty();
    }));
    ASSERT_EQ(active.size(), 1);
    EXPECT_TRUE(active[0].toObject().value("signature_ok").toBool());
    EXPECT_TRUE(QRegularExpression("^sign=[0-9A-F]{32}&timestamp=\\d{13}$")
                    .match(active[0].toObject().value("body").toString())
                    .hasMatch());

    // Request log (written beside the game's thread, soon after the request left): the last body
    // per URL, with the thirteen plus signs.
    const QString logged = QString::fromStdString(body) + "+++++++++++++";
    EXPECT_TRUE(waitFor([&] { return loggedBody("/internal/config") == logged; }))
        << loggedBody("/internal/config").toStdString();

    QSettings marker("vq", "1001");
    EXPECT_TRUE(marker.value("HasLaunchedBefore").toBool());
    EXPECT_TRUE(hasDebugLine("payList: 2"));
}

TEST_F(SdkInterface, InitFailureTextsFollowTheReply)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    pointSdkAt();
    setParameters();
    struct Case
    {
        const char* fault;
        std::function<bool(const std::string&)> expected;
        const char* what;
    };
    const std::vector<Case> cases{
        {"http-error-json:502",
         [](const std::string& t) { return !t.empty() && t.rfind("parse error:", 0) != 0; },
         "a JSON refusal hands over its msg"},
        {"nonjson", [](const std::string& t) { return t == "parse error:Unknown error"; },
         "an HTML page is a parse error without transport error"},
        {"http-error:500",
         [](const std::string& t) {
             return t.rfind("parse error:", 0) == 0 && t.find("server replied") != std::string::npos;
         },
         "a plain-text error page carries the transport error"},
        // Qt sends a request again (a few times) when a kept-alive connection drops before any
        // reply, so this fault stays on for every try.
        {"drop", [](const std::string& t) { return t.rfind("parse error:", 0) == 0 && t.size() > 12; },
         "a dropped connection carries the transport error"},
    };
    for (const Case& c : cases) {
        callbackCalls().clear();
        ASSERT_TRUE(m_sandbox->setFault("internal/config", c.fault));
        m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
        ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); })) << c.what;
        pumpEvents(50);
        ASSERT_EQ(callbackCalls().size(), 1u) << c.what;
        EXPECT_EQ(callbackCalls()[0].tag, "fail") << c.what;
        EXPECT_TRUE(c.expected(callbackCalls()[0].text)) << c.what << ": " << callbackCalls()[0].text;
    }

    // A wrong secret in the override file: the service's own refusal text arrives as UTF-8.
    m_sandbox->testPost("faults/clear");
    callbackCalls().clear();
    pointSdkAt(0, {{"appSecret", "not-the-secret"}});
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    EXPECT_EQ(callbackTexts("fail"), std::vector<std::string>{"签名错误"});
}

TEST_F(SdkInterface, CallsBeforeSetParametersAndNullArgumentsFailGently)
{
    FRESH_PROCESS();
    // Every export with null pointers: read as empty texts, null callbacks never called.
    m_sdk.setVuRoUserInfo(nullptr, nullptr, nullptr, nullptr);
    m_sdk.logout();
    m_sdk.gameSubmit(3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    m_sdk.gamePay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr);

    // Before setSDKParameters a request goes to the bare path and fails as a parse error.
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    m_sdk.gameSubmit(1, text("s1"), text("Server"), text("r1"), text("Role"), text("1"), text("0"),
                     recordCallback<'s', 'o', 'k'>, recordCallback<'s', 'f', 'a', 'i', 'l'>);
    EXPECT_TRUE(callbackCalls().empty());
    ASSERT_TRUE(waitFor([] { return callbackCalls().size() >= 2; }));
    pumpEvents(100);
    const std::vector<std::string> failures = callbackTexts("fail");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("parse error:", 0), 0u) << failures[0];
    EXPECT_GT(failures[0].size(), std::string("parse error:").size());
    // The role report reads "messsage", which the parse-error object does not have.
    EXPECT_EQ(callbackTexts("sfail"), std::vector<std::string>{""});
    EXPECT_EQ(callbackCalls().size(), 2u);

    m_sdk.setSDKParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
    m_sdk.verifyId();
    EXPECT_TRUE(waitFor([] { return visibleWindow("IdCardWidget") != nullptr; }));
}

TEST_F(SdkInterface, TwoInitsShareOneBoxConnectionAndActivateOnce)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    ASSERT_TRUE(m_box.start({"--never"})) << m_box.error();
    pointSdkAt(m_box.port());
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k', '1'>, recordCallback<'f', 'a', 'i', 'l'>);
    m_sdk.initSDK(recordCallback<'o', 'k', '2'>, recordCallback<'f', 'a', 'i', 'l'>);

    EXPECT_EQ(m_box.readLine(kPatientWaitMs).rfind("connected ", 0), 0u);
    const QJsonObject greeting = jsonLine(m_box.readLine(kPatientWaitMs), "greeting ");
    EXPECT_EQ(greeting.value("appId").toString(), "1001");
    EXPECT_EQ(greeting.value("processId").toString(), QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(greeting.value("action").toString(), "loginFromBoxGame");
    EXPECT_TRUE(greeting.value("hwnd").isDouble());
    EXPECT_EQ(m_box.readLine(1500), ""); // one connection, one greeting

    ASSERT_TRUE(waitFor([] { return callbackCalls().size() >= 2; }));
    pumpEvents(100);
    EXPECT_EQ(callbackTexts("ok1"), std::vector<std::string>{""});
    EXPECT_EQ(callbackTexts("ok2"), std::vector<std::string>{""});
    EXPECT_TRUE(callbackTexts("fail").empty());
    EXPECT_EQ(requests("internal/config").size(), 2);
    ASSERT_TRUE(waitFor([this] { return !requests("data/active").isEmpty(); }));
    pumpEvents(200);
    EXPECT_EQ(requests("data/active").size(), 1);
}

TEST_F(SdkInterface, ActivationIsNotRepeatedWhenTheMarkerIsSet)
{
    FRESH_PROCESS();
    QSettings("vq", "1001").setValue("HasLaunchedBefore", true);
    ASSERT_TRUE(startSandbox());
    pointSdkAt();
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    EXPECT_EQ(requests("internal/config").size(), 1);
    EXPECT_EQ(requests("data/active").size(), 0);
}

TEST_F(SdkInterface, BoxTokenAnswersGameLoginBeforeItReturns)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    ASSERT_TRUE(m_box.start({"--token", "box-token-1", "--pid", "4242"})) << m_box.error();
    pointSdkAt(m_box.port());
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    waitForBoxHandOver();

    callbackCalls().clear();
    m_sdk.gameLogin(recordCallback<'l', 'o', 'g', 'i', 'n'>, recordCallback<'s', 'e', 'c', 'o', 'n', 'd'>);
    EXPECT_EQ(callbackTexts("login"),
              std::vector<std::string>{
                  "{\n    \"access_token\": \"box-token-1\",\n    \"user_id\": \"4242\"\n}\n"});
    // The login rebuilt the user centre, which fetches the publisher's icon picture.
    EXPECT_TRUE(waitFor(
        [this] { return m_sandbox->logText().find("GET vqlogin/images/pc_icon.png") != std::string::npos; }));
    EXPECT_EQ(visibleWindow("BaseLoginDialog"), nullptr);
    pumpEvents(200);
    EXPECT_TRUE(callbackTexts("second").empty());
}

TEST_F(SdkInterface, BoxTokenWithoutPidGivesUserIdZero)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    ASSERT_TRUE(m_box.start({"--token", "box-token-2", "--noise"})) << m_box.error();
    pointSdkAt(m_box.port());
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    waitForBoxHandOver();
    m_sdk.gameLogin(recordCallback<'l', 'o', 'g', 'i', 'n'>, nullptr);
    EXPECT_EQ(
        callbackTexts("login"),
        std::vector<std::string>{"{\n    \"access_token\": \"box-token-2\",\n    \"user_id\": \"0\"\n}\n"});
}

TEST_F(SdkInterface, OnlyTheLatestGameLoginIsAnswered)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    ASSERT_TRUE(m_box.start({"--token", "late-token", "--pid", "7", "--delay", "800"})) << m_box.error();
    pointSdkAt(m_box.port());
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);

    // No token yet and no saved account: the login window's turn.
    m_sdk.gameLogin(recordCallback<'f', 'i', 'r', 's', 't'>, nullptr);
    EXPECT_NE(visibleWindow("BaseLoginDialog"), nullptr);
    waitForBoxHandOver();
    // The token arrived after that window: the next gameLogin uses it.
    m_sdk.gameLogin(recordCallback<'s', 'e', 'c', 'o', 'n', 'd'>, nullptr);
    EXPECT_EQ(callbackTexts("second").size(), 1u);
    pumpEvents(300);
    EXPECT_TRUE(callbackTexts("first").empty());
}

TEST_F(SdkInterface, SavedAccountsChooseTheAutomaticLoginWindow)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    pointSdkAt();
    setParameters();
    m_sdk.gameLogin(recordCallback<'l', 'o', 'g', 'i', 'n'>, nullptr);
    QWidget* login = visibleWindow("BaseLoginDialog");
    ASSERT_NE(login, nullptr);
    login->close();

    // Two accounts saved by earlier runs; the most recent one is logged in automatically.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(documents() + "/PCsdk_nimbra_nimbra Files/UserInfo.db");
        ASSERT_TRUE(db.open());
        QSqlQuery insert(db);
        ASSERT_TRUE(insert.exec("insert into UserInfo values('older','x','1700000000','false',0)"));
        ASSERT_TRUE(insert.exec("insert into UserInfo values('newer','x','1700000500','false',1)"));
    }
    QSqlDatabase::removeDatabase("seed");
    m_sdk.gameLogin(recordCallback<'l', 'o', 'g', 'i', 'n'>, nullptr);
    QWidget* automatic = visibleWindow("AutoLoginDialog");
    ASSERT_NE(automatic, nullptr);
    QLabel* account = automatic->findChild<QLabel*>("accountLabel");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(), QStringLiteral("newer"));
    EXPECT_TRUE(callbackTexts("login").empty());
}

TEST_F(SdkInterface, GameLoginLogsInThroughTheLoginWindow)
{
    FRESH_PROCESS();
    SandboxConfig config;
    config.demo = true;
    ASSERT_TRUE(startSandbox(config));
    pointSdkAt();
    setParameters();
    m_sdk.gameLogin(recordCallback<'l', 'o', 'g', 'i', 'n'>, nullptr);
    QWidget* window = visibleWindow("BaseLoginDialog");
    ASSERT_NE(window, nullptr);

    // As a player would: the account page, the demo account, the agreement, login.
    auto button = [](QWidget* parent, const char* name) {
        auto* found = parent->findChild<QAbstractButton*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    button(window, "accountLoginButton")->click();
    QWidget* page = nullptr;
    for (QWidget* candidate : window->findChildren<QWidget*>())
        if (qstrcmp(candidate->metaObject()->className(), "AccountLoginWidget") == 0 &&
            candidate->isVisible())
            page = candidate;
    ASSERT_NE(page, nullptr);
    // The library carries the recovery pages: "忘记密码？" lays them over the account page.
    button(page, "forget_passwrod_button")->click();
    QWidget* recovery = nullptr;
    for (QWidget* candidate : page->findChildren<QWidget*>())
        if (qstrcmp(candidate->metaObject()->className(), "BaseForgetPassword") == 0 &&
            candidate->isVisible())
            recovery = candidate;
    ASSERT_NE(recovery, nullptr) << debugLines().join('\n').toStdString();
    EXPECT_EQ(recovery->geometry(), page->rect());
    button(recovery, "backBtn")->click();
    EXPECT_FALSE(recovery->isVisible());
    EXPECT_TRUE(page->isVisible());
    page->findChild<QLineEdit*>("accountEidt")->setText("demo01");
    page->findChild<QLineEdit*>("passwordEdit")->setText("demo123");
    button(page->findChild<QWidget*>("agreementWidget"), "checkButton")->click();
    button(page, "loginButton")->click();
    ASSERT_TRUE(waitFor([] { return !callbackTexts("login").empty(); }));
    const std::string text = callbackTexts("login")[0];
    EXPECT_TRUE(QRegularExpression(
                    "^\\{\n    \"access_token\": \"[^\"]+\",\n    \"user_id\": \"[1-9][0-9]*\"\n\\}\n$")
                    .match(QString::fromStdString(text))
                    .hasMatch())
        << text;
    EXPECT_FALSE(window->isVisible());
    // ... and the user centre: the login brings its tray menu (built once the icon picture came,
    // shown or not, whether the display has a notification area or not).
    auto userCentreMenu = [] {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget))
                if (menu->title() == QStringLiteral("个人中心") && !menu->actions().isEmpty() &&
                    menu->actions()[0]->text() == QStringLiteral("进入个人中心"))
                    return true;
        return false;
    };
    EXPECT_TRUE(waitFor(userCentreMenu)) << debugLines().join('\n').toStdString();
}

TEST_F(SdkInterface, LogoutLeavesTheSessionAlone)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    ASSERT_TRUE(m_box.start({"--token", "kept-token", "--pid", "11"})) << m_box.error();
    pointSdkAt(m_box.port());
    setParameters();
    m_sdk.logout(); // before any login: nothing to remove, nothing called
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    waitForBoxHandOver();
    waitForInit();
    pumpEvents(100);
    EXPECT_EQ(callbackTexts("ok").size(), 1u);
    EXPECT_EQ(callbackCalls().size(), 1u);

    m_sdk.gameLogin(recordCallback<'a'>, nullptr);
    m_sdk.logout();
    m_sdk.gameLogin(recordCallback<'b'>, nullptr);
    ASSERT_EQ(callbackTexts("a").size(), 1u);
    EXPECT_EQ(callbackTexts("b"), callbackTexts("a"));
    EXPECT_NE(callbackTexts("b")[0].find("kept-token"), std::string::npos);
}

TEST_F(SdkInterface, RoleReportsReachTheServiceWithTheirTimes)
{
    FRESH_PROCESS();
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    ASSERT_TRUE(startSandbox());
    std::string userId;
    startTokenBox("roleplayer", nullptr, &userId);
    pointSdkAt(m_box.port());
    setParameters();

    // Before a configuration and a login: empty ip and user_id; the service refuses with "messsage".
    m_sdk.gameSubmit(1, text("s1"), text("S"), text("r1"), text("R"), text("1"), text("0"),
                     recordCallback<'o'>, recordCallback<'x'>);
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    EXPECT_EQ(callbackTexts("x"), std::vector<std::string>{"用户不存在"});
    const QString early = requests("data/create_role")[0].toObject().value("body").toString();
    EXPECT_TRUE(early.startsWith(
        "app_id=1001&bundleId=com.selka.game&channel=nimbra&create_time=1970-01-01%2008%3A00%3A00&"
        "gamename=Selka&gateway=1&imei="))
        << early.toStdString();
    EXPECT_TRUE(early.contains("&ip=&promote_id=&role_id=r1&")) << early.toStdString();
    EXPECT_TRUE(early.contains("&user_id=")) << early.toStdString();

    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    waitForBoxHandOver();
    waitForInit();
    m_sdk.gameLogin(recordCallback<'l'>, nullptr);

    struct Case
    {
        int type;
        const char* kind;
        const char* timeField;
        const char* createTime;
    };
    const std::vector<Case> cases{
        {1, "create_role", "create_time", "0"},
        {2, "login", "login_time", "1700000000"},
        {3, "level", "create_time", "not a number"},
    };
    // Whatever the name holds reaches the service as it is, and adds no field of its own.
    const char* roleName = "勇者&user_id=1 +100%25#lv=9";
    for (const Case& c : cases) {
        callbackCalls().clear();
        const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
        m_sdk.gameSubmit(c.type, text("s9"), text("九区"), text("r9"), text(roleName), text("12"),
                         text(c.createTime), recordCallback<'o'>, recordCallback<'x'>);
        ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); })) << c.kind;
        EXPECT_EQ(callbackTexts("o"), std::vector<std::string>{""}) << c.kind;
        const QJsonArray reports = m_sandbox->testGet("reports").value("reports").toArray();
        ASSERT_FALSE(reports.isEmpty());
        const QJsonObject report = reports.last().toObject();
        EXPECT_EQ(report.value("kind").toString(), c.kind);
        const QJsonObject fields = report.value("fields").toObject();
        EXPECT_EQ(fields.value("user_id").toString(), QString::fromStdString(userId));
        EXPECT_EQ(fields.value("ip").toString(), "127.0.0.1");
        EXPECT_EQ(fields.value("role_name").toString(), QString::fromUtf8(roleName));
        EXPECT_EQ(fields.value("server_name").toString(), QString::fromUtf8("九区"));
        EXPECT_EQ(fields.contains("login_time"), c.type == 2) << c.kind;
        EXPECT_EQ(fields.contains("create_time"), c.type != 2) << c.kind;
        if (c.type == 2)
            EXPECT_GE(fields.value("login_time").toString(), before);
        else
            EXPECT_EQ(fields.value("create_time").toString(), "1970-01-01 08:00:00") << c.kind;
    }

    // A type without a report path sends nothing and still answers once, later.
    callbackCalls().clear();
    const int sent = requests("").size();
    m_sdk.gameSubmit(4, text("s9"), text("S"), text("r9"), text("R"), text("1"), text("0"),
                     recordCallback<'o'>, recordCallback<'x'>);
    EXPECT_TRUE(callbackCalls().empty());
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    EXPECT_EQ(callbackTexts("x"), std::vector<std::string>{"unknown report type 4"});
    EXPECT_EQ(requests("").size(), sent);
}

TEST_F(SdkInterface, GamePayCreatesAnOrderOrReportsTheRefusal)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    std::string token, userId;
    startTokenBox("payer", &token, &userId);
    pointSdkAt(m_box.port());
    setParameters();
    auto pay = [this] {
        m_sdk.gamePay(text("p-60"), text("s1"), text("一区"), text("r1"), text("Hero"), text("60 gems"),
                      text("cvpay:payer:x"), text("game-order-1"), text("payer"), text("ext"),
                      recordCallback<'p'>);
    };
    // Before any login the order has no token: the refusal's message reaches the game once.
    pay();
    ASSERT_TRUE(waitFor([] { return !callbackCalls().empty(); }));
    pumpEvents(100);
    ASSERT_EQ(callbackTexts("p").size(), 1u);
    EXPECT_FALSE(callbackTexts("p")[0].empty());

    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    waitForBoxHandOver();
    // The payment window shows the ways of the configuration that initialisation fetched.
    waitForInit();
    callbackCalls().clear();
    EXPECT_EQ(visibleWindow("PayDialog"), nullptr);
    pay();
    ASSERT_TRUE(waitFor([] { return visibleWindow("PayDialog") != nullptr; }));
    // The window asks for the QR code of its order.
    ASSERT_TRUE(waitFor([this] {
        return !m_sandbox->testGet("requests", {{"path", "pay/QrCodePay"}})
                    .value("requests")
                    .toArray()
                    .isEmpty();
    }));
    const QString codeRequest = m_sandbox->testGet("requests", {{"path", "pay/QrCodePay"}})
                                    .value("requests")
                                    .toArray()
                                    .last()
                                    .toObject()
                                    .value("body")
                                    .toString();
    const std::string orderId = codeRequest.section("order_id=", 1).section('&', 0, 0).toStdString();
    ASSERT_FALSE(orderId.empty()) << codeRequest.toStdString();
    const QJsonObject order = m_sandbox->testGet("order", {{"order_id", orderId}});
    EXPECT_TRUE(order.value("success").toBool()) << QJsonDocument(order).toJson().toStdString();
    EXPECT_TRUE(QJsonDocument(order).toJson().contains("game-order-1"));
    pumpEvents(100);
    EXPECT_TRUE(callbackTexts("p").empty()); // a created order does not call the game back
}

TEST_F(SdkInterface, NoTokenReachesAnyLog)
{
    FRESH_PROCESS();
    ASSERT_TRUE(startSandbox());
    std::string token, userId;
    startTokenBox("secretive", &token, &userId);
    pointSdkAt(m_box.port());
    setParameters();
    m_sdk.initSDK(recordCallback<'o', 'k'>, recordCallback<'f', 'a', 'i', 'l'>);
    waitForBoxHandOver();
    m_sdk.gameLogin(recordCallback<'l'>, nullptr);
    ASSERT_NE(callbackTexts("l").at(0).find(token), std::string::npos); // the game does get it
    m_sdk.gamePay(text("p"), text("s"), text("S"), text("r"), text("R"), text("P"), text("e"), text("o"),
                  text("secretive"), text("x"), recordCallback<'p'>);
    ASSERT_TRUE(waitFor([] { return visibleWindow("PayDialog") != nullptr; }));

    // The logs were written, with the field present but masked...
    EXPECT_FALSE(debugLines().filter(QRegularExpression("^parameters:.*access_token")).isEmpty());
    EXPECT_FALSE(debugLines().filter("******").isEmpty());
    // ...and the token itself is nowhere: not in the debug output, not in any file of the SDK (the
    // request log written by then).
    EXPECT_TRUE(waitFor([this] {
        return loggedBody("/PayMulti/createOrder").contains("access_token=******&");
    })) << loggedBody("/PayMulti/createOrder").toStdString();
    for (const QString& line : debugLines())
        EXPECT_FALSE(line.contains(QString::fromStdString(token))) << line.toStdString();
    int files = 0;
    for (QDirIterator it(documents(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains(QByteArray::fromStdString(token))) << file.fileName().toStdString();
        ++files;
    }
    EXPECT_GE(files, 1);
}
