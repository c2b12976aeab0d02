// The automatic login window: the most recent saved account, its countdown, switching account, and
// a failure that leads to the login window; every login window's follower ends when it closes.
#include "sdk/core/AccountStore.h"
#include "sdk/core/SdkContext.h"
#include "sdk/idcard/IdCardWidget.h"
#include "sdk/login/AutoLoginDialog.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/LoginController.h"
#include "sdk/widgets/MoveLogic.h"
#include "tests/sdk/support/LoginFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace {

using AutoLogin = LoginFixture;

// Two password accounts are saved, and the newer one, demo01, is shown. The countdown starts at 3,
// and the request goes out only after the label reaches 0, at least 3.9 s after the window opened.
TEST_F(AutoLogin, MostRecentPasswordAccountLogsInAfterTheCountdown)
{
    ASSERT_TRUE(startService());
    qint64 clock = 1700000000;
    // older is saved 100 s before demo01 on the fake clock, so demo01 is the most recent row.
    sdk::AccountStore::setClock([&clock] { return clock; });
    sdk::AccountStore::savePasswordAccount("older", "whatever");
    clock += 100;
    sdk::AccountStore::savePasswordAccount("demo01", "demo123");
    sdk::AccountStore::setClock(nullptr);

    QElapsedTimer shown;
    gameLogin();
    // Started right after gameLogin, so the elapsed time counts from just before the window
    // appears.
    shown.start();
    AutoLoginDialog* window = waitForWindow<AutoLoginDialog>();
    ASSERT_NE(window, nullptr);
    // The exact class name, not just a type that casts to AutoLoginDialog.
    EXPECT_STREQ(window->metaObject()->className(), "AutoLoginDialog");
    EXPECT_EQ(child<QLabel>(window, "accountLabel")->text(), QStringLiteral("demo01"));
    auto* time = child<QLabel>(window, "timeLabel");
    EXPECT_EQ(time->text(), QStringLiteral("3秒后自动登录"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !child<QLabel>(window, "loadingImage")->pixmap(Qt::ReturnByValue).isNull(); }, 1000));
    saveScreenshot(window, "login-automatic");

    // 3, 2, 1, 0 seconds, then the request: four seconds after the window appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return time->text() == QStringLiteral("0秒后自动登录"); }, 8000));
    // At "0" no request has been sent yet; it follows on the next tick.
    EXPECT_TRUE(requests("oauth2/login").isEmpty());
    ASSERT_TRUE(waitForLogins());
    // 3900 ms leaves 100 ms of slack on the four one-second ticks.
    EXPECT_GE(shown.elapsed(), 3900);
    const QStringList sent = bodies("oauth2/login");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains("&password=" + passwordDigest("demo123") + "&")) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains("&username=demo01"));
    const sdk::AccountSession& session = sdk::sdkContext().session;
    EXPECT_EQ(m_logins, QStringList{expectedLoginText(session.access_token, session.user_id)});
    EXPECT_FALSE(window->isVisible());
}

// After a phone login, the automatic login must send the phone and the service's password text
// unchanged, for both a phone-made account and a phone bound to another name. The row stays a
// token row.
TEST_F(AutoLogin, PhoneLoginRowLogsInAgainWithTheServicePasswordSentUnchanged)
{
    ASSERT_TRUE(startService());
    struct Case
    {
        const char* what;
        QString phone;
        QString account; // the name the service knows the account by
    };
    const std::vector<Case> cases{
        {"a phone the phone login made an account of", "13700000000", "13700000000"},
        {"a phone bound to an account with another name", "13800000000", "demo01"},
    };
    qint64 clock = 1700000000;
    sdk::AccountStore::setClock([&clock] { return clock; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock += 100; // this row is the most recent one
        // A phone login made earlier: the service's own password text is kept as a token row.
        bool codeSent = false;
        // A default-constructed LoginController sends the code; the callback only flags that an
        // answer came.
        LoginController().sendPhoneLoginCode(c.phone, [&](const sdk::CommonData&) { codeSent = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return codeSent; }, 10000));
        const std::string code = m_sandbox->lastCode(c.phone.toStdString());
        // The sandbox's last code for this phone must have six characters.
        ASSERT_EQ(code.size(), 6u);
        sdk::CommonData phoneLogin;
        bool answered = false;
        LoginController().phoneLogin(c.phone, QString::fromStdString(code),
                                     [&](const sdk::CommonData& result) {
                                         phoneLogin = result;
                                         answered = true;
                                     });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
        ASSERT_TRUE(phoneLogin.success) << phoneLogin.msg.toStdString();
        // The password text the phone login left in the session is what the automatic login must
        // later send as is.
        const QString servicePassword = sdk::sdkContext().session.password;
        ASSERT_FALSE(servicePassword.isEmpty());
        // The newest row is stored under the phone, even when the service names the account
        // otherwise.
        ASSERT_EQ(sdk::AccountStore::recentAccounts().first().account, c.phone);
        // The session is cleared, so every value checked below comes from the automatic login.
        sdk::sdkContext().session = {};

        const int logins = m_logins.size();
        const int attempts = bodies("oauth2/login").size();
        gameLogin();
        AutoLoginDialog* window = waitForWindow<AutoLoginDialog>();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(child<QLabel>(window, "accountLabel")->text(), c.phone);
        // The countdown on the test's clock.
        auto* countdown = window->findChild<QTimer*>("countdownTimer");
        ASSERT_NE(countdown, nullptr);
        // The real timer is stopped and timeout fired four times: the label goes 2, 1, 0, and the
        // fourth tick sends the request without waiting real seconds.
        countdown->stop();
        for (int tick = 0; tick < 4; ++tick)
            QMetaObject::invokeMethod(countdown, "timeout");
        ASSERT_TRUE(waitForLogins(logins + 1)) << shownToasts().join(' ').toStdString();
        const QStringList sent = bodies("oauth2/login").mid(attempts);
        ASSERT_EQ(sent.size(), 1);
        // The password is the service's text, not a digest of it.
        EXPECT_TRUE(sent[0].contains("&password=" + servicePassword + "&")) << sent[0].toStdString();
        EXPECT_TRUE(sent[0].contains("&username=" + c.phone)) << sent[0].toStdString();
        EXPECT_TRUE(sdk::AccountStore::recentAccounts().first().isTokenLogin);
        const sdk::AccountSession& session = sdk::sdkContext().session;
        // The username is the service's name: demo01 in the second case.
        EXPECT_EQ(session.username, c.account);
        EXPECT_EQ(m_logins.last(), expectedLoginText(session.access_token, session.user_id));
        // Success opens no login window.
        EXPECT_EQ(openWindow<BaseLoginDialog>(), nullptr);
    }
    sdk::AccountStore::setClock(nullptr);
}

// The switch button pressed two ticks into the countdown closes the window and stops the timer. It
// opens the login window and sends no login request.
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
    // pushButton is the switch-account button.
    click(window, "pushButton");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(countdown->isActive());
    BaseLoginDialog* login = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(login, nullptr);
    // A 300 ms wait gives a stray request time to reach the sandbox before the checks.
    QTest::qWait(300);
    EXPECT_TRUE(requests("oauth2/login").isEmpty());
    EXPECT_TRUE(m_logins.isEmpty());
}

// A wrong saved password makes the automatic login fail. The login window opens once and shows the
// service's message, and no login is announced.
TEST_F(AutoLogin, FailureOpensTheLoginWindowWithTheMessage)
{
    ASSERT_TRUE(startService());
    // The saved password does not match the sandbox's account.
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
    // toastTexts is polled until the service's message shows, up to qWaitFor's default timeout.
    EXPECT_TRUE(QTest::qWaitFor([] { return toastTexts().contains(QStringLiteral("账号或密码错误")); }));
    saveScreenshot(login, "login-after-failed-automatic-login");
    EXPECT_TRUE(m_logins.isEmpty());
    EXPECT_EQ(m_host.findChildren<BaseLoginDialog*>().size(), 1); // only the failure opened one
}

// The switch button is pressed while the slowed request is out. The window closes, the success is
// still announced once, and no login window opens.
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
    // The click sent no second request.
    EXPECT_EQ(bodies("oauth2/login").size(), 1);
    EXPECT_TRUE(m_host.findChildren<BaseLoginDialog*>().isEmpty()); // the switch came too late to open one
}

// Each login window stops following the game window when it closes.
TEST_F(AutoLogin, ClosingALoginWindowStopsItsFollower)
{
    ASSERT_TRUE(startService());
    // Each window gets the host widget, its layout and the game window's native id.
    const sdk::WindowPlace place{&m_host, m_hostLayout, static_cast<quintptr>(m_game.winId())};
    sdk::SavedAccount account;
    account.account = QStringLiteral("demo01");
    account.pass = QStringLiteral("demo123");
    // The three window kinds are each built by a lambda on the same place, so the loop below
    // checks them in the same way.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> windows = {
        {"BaseLoginDialog", [&] { return new BaseLoginDialog(place, QString(), sdk::LoginHooks()); }},
        {"AutoLoginDialog",
         [&] {
             auto* window = new AutoLoginDialog(place, account, sdk::LoginHooks());
             window->findChild<QTimer*>("countdownTimer")->stop(); // no login here
             return window;
         }},
        {"IdCardWidget", [&] { return new IdCardWidget(place, nullptr); }},
    };
    // Each window must have a MoveLogic child that follows while the window is shown and stops
    // once it is closed.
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
