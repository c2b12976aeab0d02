// The automatic login window: the most recent saved account, its countdown, switching account, and
// a failure that leads to the login window; every login window's follower ends when it closes.
#include "sdk/core/AccountStore.h"
#include "sdk/core/MoveLogic.h"
#include "sdk/core/SdkContext.h"
#include "sdk/login/AutoLoginDialog.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/IdCardWidget.h"
#include "sdk/login/LoginController.h"
#include "tests/sdk/login/LoginFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace {

using AutoLogin = LoginFixture;

TEST_F(AutoLogin, MostRecentPasswordAccountLogsInAfterTheCountdown)
{
    ASSERT_TRUE(startService());
    qint64 clock = 1700000000;
    sdk::AccountStore::setClock([&clock] { return clock; });
    sdk::AccountStore::savePasswordAccount("older", "whatever");
    clock += 100;
    sdk::AccountStore::savePasswordAccount("demo01", "demo123");
    sdk::AccountStore::setClock(nullptr);

    QElapsedTimer shown;
    gameLogin();
    shown.start();
    AutoLoginDialog* window = waitForWindow<AutoLoginDialog>();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->metaObject()->className(), "AutoLoginDialog");
    EXPECT_EQ(child<QLabel>(window, "accountLabel")->text(), QStringLiteral("demo01"));
    auto* time = child<QLabel>(window, "timeLabel");
    EXPECT_EQ(time->text(), QStringLiteral("3秒后自动登录"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !child<QLabel>(window, "loadingImage")->pixmap(Qt::ReturnByValue).isNull(); }, 1000));
    saveScreenshot(window, "login-automatic");

    // 3, 2, 1, 0 seconds, then the request: four seconds after the window appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return time->text() == QStringLiteral("0秒后自动登录"); }, 8000));
    EXPECT_TRUE(requests("oauth2/login").isEmpty());
    ASSERT_TRUE(waitForLogins());
    EXPECT_GE(shown.elapsed(), 3900);
    const QStringList sent = bodies("oauth2/login");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains("&password=" + passwordDigest("demo123") + "&")) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains("&username=demo01"));
    const sdk::AccountSession& session = sdk::sdkContext().session;
    EXPECT_EQ(m_logins, QStringList{expectedLoginText(session.access_token, session.user_id)});
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AutoLogin, TokenRowIsSentUnchanged)
{
    ASSERT_TRUE(startService());
    // A phone login made earlier: the service's own password text is kept as a token row.
    const QJsonObject code = m_sandbox->post(
        "oauth2/sendMobileVerifyCode",
        {{"app_id", "1001"}, {"imei", "x"}, {"phone", "13700000000"}, {"sms_type", "phone_login"}});
    ASSERT_TRUE(code.value("success").toBool()) << code.value("msg").toString().toStdString();
    const QJsonObject phoneLogin = m_sandbox->post("oauth2/mobileVerifyCodeLogin",
                                                   {{"app_id", "1001"},
                                                    {"channel", "nimbra"},
                                                    {"imei", "x"},
                                                    {"version", "v4.0.0"},
                                                    {"gamename", "Selka"},
                                                    {"promote_id", ""},
                                                    {"phone", "13700000000"},
                                                    {"verify_code", m_sandbox->lastCode("13700000000")}});
    const QJsonObject data = phoneLogin.value("data").toObject();
    const QString servicePassword = data.value("password").toString();
    ASSERT_FALSE(servicePassword.isEmpty());
    sdk::AccountStore::saveTokenAccount("13700000000", servicePassword);

    gameLogin();
    AutoLoginDialog* window = waitForWindow<AutoLoginDialog>();
    ASSERT_NE(window, nullptr);
    // The countdown on the test's clock.
    auto* countdown = window->findChild<QTimer*>("countdownTimer");
    ASSERT_NE(countdown, nullptr);
    countdown->stop();
    for (int tick = 0; tick < 4; ++tick)
        QMetaObject::invokeMethod(countdown, "timeout");
    ASSERT_TRUE(waitForLogins());
    const QStringList sent = bodies("oauth2/login");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains("&password=" + servicePassword + "&")) << sent[0].toStdString();
    EXPECT_TRUE(sdk::AccountStore::recentAccounts().first().isTokenLogin);
}

TEST_F(AutoLogin, SwitchingAccountDuringTheCountdownOpensTheLoginWindow)
{
    ASSERT_TRUE(startService());
    sdk::AccountStore::savePasswordAccount("demo01", "demo123");
    gameLogin();
    QPointer<AutoLoginDialog> window = waitForWindow<AutoLoginDialog>();
    ASSERT_TRUE(window);
    auto* countdown = window->findChild<QTimer*>("countdownTimer");
    QMetaObject::invokeMethod(countdown, "timeout");
    QMetaObject::invokeMethod(countdown, "timeout"); // two seconds in
    click(window, "pushButton");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(countdown->isActive());
    BaseLoginDialog* login = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(login, nullptr);
    QTest::qWait(300);
    EXPECT_TRUE(requests("oauth2/login").isEmpty());
    EXPECT_TRUE(m_logins.isEmpty());
}

TEST_F(AutoLogin, FailureOpensTheLoginWindowWithTheMessage)
{
    ASSERT_TRUE(startService());
    sdk::AccountStore::savePasswordAccount("demo01", "not-the-password");
    gameLogin();
    AutoLoginDialog* window = waitForWindow<AutoLoginDialog>();
    ASSERT_NE(window, nullptr);
    auto* countdown = window->findChild<QTimer*>("countdownTimer");
    countdown->stop();
    for (int tick = 0; tick < 4; ++tick)
        QMetaObject::invokeMethod(countdown, "timeout");
    // Pressed while the request is out: the window closes, the outcome still counts.
    click(window, "pushButton");
    BaseLoginDialog* login = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([] { return toastTexts().contains(QStringLiteral("账号或密码错误")); }));
    saveScreenshot(login, "login-after-failed-automatic-login");
    EXPECT_TRUE(m_logins.isEmpty());
    EXPECT_EQ(m_host.findChildren<BaseLoginDialog*>().size(), 1); // only the failure opened one
}

TEST_F(AutoLogin, SwitchingAccountDuringTheRequestStillAnnouncesASuccess)
{
    ASSERT_TRUE(startService());
    sdk::AccountStore::savePasswordAccount("demo01", "demo123");
    // The reply takes its time, so the click surely comes while the request is out.
    ASSERT_TRUE(m_sandbox->setFault("oauth2/login", "slow:1500*1"));
    gameLogin();
    QPointer<AutoLoginDialog> window = waitForWindow<AutoLoginDialog>();
    ASSERT_TRUE(window);
    auto* countdown = window->findChild<QTimer*>("countdownTimer");
    countdown->stop();
    for (int tick = 0; tick < 4; ++tick)
        QMetaObject::invokeMethod(countdown, "timeout");
    click(window, "pushButton");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(m_logins.isEmpty()) << "the reply cannot be here yet";
    ASSERT_TRUE(waitForLogins());
    const sdk::AccountSession& session = sdk::sdkContext().session;
    EXPECT_EQ(m_logins, QStringList{expectedLoginText(session.access_token, session.user_id)});
    EXPECT_EQ(bodies("oauth2/login").size(), 1);
    EXPECT_TRUE(m_host.findChildren<BaseLoginDialog*>().isEmpty()); // the switch came too late to open one
}

// Each login window stops following the game window when it closes.
TEST_F(AutoLogin, ClosingALoginWindowStopsItsFollower)
{
    ASSERT_TRUE(startService());
    const quintptr game = static_cast<quintptr>(m_game.winId());
    sdk::SavedAccount account;
    account.account = QStringLiteral("demo01");
    account.pass = QStringLiteral("demo123");
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> windows = {
        {"BaseLoginDialog", [&] { return new BaseLoginDialog(&m_host, m_hostLayout, game, QString()); }},
        {"AutoLoginDialog",
         [&] {
             auto* window = new AutoLoginDialog(&m_host, m_hostLayout, game, account);
             window->findChild<QTimer*>("countdownTimer")->stop(); // no login here
             return window;
         }},
        {"IdCardWidget", [&] { return new IdCardWidget(&m_host, m_hostLayout, game); }},
    };
    for (const auto& [name, create] : windows) {
        SCOPED_TRACE(name);
        QWidget* window = create();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* follower = window->findChild<MoveLogic*>();
        ASSERT_NE(follower, nullptr);
        EXPECT_TRUE(follower->following());
        window->close();
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(follower->following());
    }
}

} // namespace
