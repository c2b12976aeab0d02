// The login window and its phone page, driven like a player against the sandbox.
#include "sdk/api/AccountWindows.h"
#include "sdk/api/SdkApi.h"
#include "sdk/core/AccountStore.h"
#include "sdk/core/SdkContext.h"
#include "sdk/login/BaseLoginDialog.h"
#include "tests/sdk/support/LoginFixture.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

using PhoneLogin = LoginFixture;

TEST_F(PhoneLogin, CodeCountdownAndLoginReachTheGame)
{
    ASSERT_TRUE(startService());
    gameLogin();
    BaseLoginDialog* window = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->metaObject()->className(), "BaseLoginDialog");
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->size(), QSize(344, 344)); // over a 1280 x 800 game window
    EXPECT_EQ(child<QLabel>(window, "titleLabel")->text(), QStringLiteral("手机登录"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The publisher's logo arrives from the service.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !child<QLabel>(window, "leftImageLabel")->pixmap(Qt::ReturnByValue).isNull(); }));

    // Ten digits: refused, nothing sent, the button stays usable.
    auto* send = child<QPushButton>(window, "sendCodeButton");
    auto* clear = child<QPushButton>(window, "nameClaer");
    EXPECT_FALSE(clear->isVisible());
    typeInto(window, "phoneEdit", "1380000000");
    EXPECT_TRUE(clear->isVisible());
    int toasts = shownToasts().size();
    click(window, "sendCodeButton");
    EXPECT_EQ(shownToasts().mid(toasts), QStringList{"请输入正确的手机号"});
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(requests("oauth2/sendMobileVerifyCode").isEmpty());

    typeInto(window, "phoneEdit", "13800000000");
    saveScreenshot(window, "login-phone");
    toasts = shownToasts().size();
    click(window, "sendCodeButton");
    EXPECT_FALSE(send->isEnabled());
    ASSERT_TRUE(waitForToast("发送成功", toasts));
    auto* countdown = window->findChild<QTimer*>("countdownTimer");
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return send->text() == QStringLiteral("重新发送（59s）"); }, 3000));
    EXPECT_EQ(send->styleSheet(), QStringLiteral("color:grey"));
    EXPECT_FALSE(send->isEnabled());
    // The rest of the minute on the test's clock: the timer's own ticks, fired at once.
    countdown->stop();
    for (int second = 2; second <= 60; ++second)
        QMetaObject::invokeMethod(countdown, "timeout");
    EXPECT_EQ(send->text(), QStringLiteral("重新发送（0s）"));
    EXPECT_FALSE(send->isEnabled());
    QMetaObject::invokeMethod(countdown, "timeout"); // the 61st second
    EXPECT_EQ(send->text(), QStringLiteral("重新获取验证码"));
    EXPECT_EQ(send->styleSheet(), QStringLiteral("color:red"));
    EXPECT_TRUE(send->isEnabled());

    const std::string code = m_sandbox->lastCode("13800000000");
    ASSERT_EQ(code.size(), 6u);
    typeInto(window, "codeEdit", QString::fromStdString(code));
    // Unticked agreement: nothing is sent.
    toasts = shownToasts().size();
    click(window, "loginButton");
    EXPECT_EQ(shownToasts().mid(toasts), QStringList{"请勾选同意框"});
    tickAgreement(window);
    click(window, "loginButton");
    ASSERT_TRUE(waitForLogins());
    EXPECT_EQ(requests("oauth2/mobileVerifyCodeLogin").size(), 1);

    const sdk::AccountSession& session = sdk::sdkContext().session;
    EXPECT_FALSE(session.access_token.isEmpty());
    EXPECT_NE(session.user_id.toLongLong(), 0);
    EXPECT_EQ(m_logins, QStringList{expectedLoginText(session.access_token, session.user_id)});
    EXPECT_FALSE(window->isVisible());
    // The phone is remembered with the service's password, as a token row.
    const QList<sdk::SavedAccount> saved = sdk::AccountStore::recentAccounts();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].account, QStringLiteral("13800000000"));
    EXPECT_EQ(saved[0].pass, session.password);
    EXPECT_TRUE(saved[0].isTokenLogin);
}

TEST_F(PhoneLogin, WrongCodeIsToldAndTheFormStays)
{
    ASSERT_TRUE(startService());
    gameLogin();
    BaseLoginDialog* window = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(window, nullptr);
    typeInto(window, "phoneEdit", "13800000000");
    typeInto(window, "codeEdit", "000000");
    tickAgreement(window);
    const int toasts = shownToasts().size();
    click(window, "loginButton");
    ASSERT_TRUE(waitForToast("验证码错误或已过期", toasts));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(child<QLineEdit>(window, "phoneEdit")->text(), QStringLiteral("13800000000"));
    EXPECT_TRUE(m_logins.isEmpty());
}

TEST_F(PhoneLogin, ServiceFaultsAreToastsAndTheWindowStaysUsable)
{
    struct Case
    {
        const char* fault;
        const char* toastStart; // the toast begins with this
    };
    const std::vector<Case> cases = {
        {"drop", "parse error:"},
        {"nonjson", "parse error:"},
        {"http-error:500", "parse error:"},
        {"http-error-json:502", ""}, // a JSON envelope is a normal reply: its msg is shown
    };
    ASSERT_TRUE(startService());
    gameLogin();
    BaseLoginDialog* window = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(window, nullptr);
    typeInto(window, "phoneEdit", "13800000000");
    auto* send = child<QPushButton>(window, "sendCodeButton");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(m_sandbox->setFault("oauth2/sendMobileVerifyCode", c.fault));
        const int toasts = shownToasts().size();
        click(window, "sendCodeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownToasts().size() > toasts; }, 10000));
        const QString toast = shownToasts().mid(toasts).first();
        EXPECT_TRUE(toast.startsWith(QLatin1String(c.toastStart))) << toast.toStdString();
        EXPECT_NE(toast, QStringLiteral("发送成功"));
        EXPECT_TRUE(send->isEnabled()); // usable again
    }
    // A slow service still gets there.
    ASSERT_TRUE(m_sandbox->setFault("oauth2/sendMobileVerifyCode", "slow:1500"));
    const int toasts = shownToasts().size();
    click(window, "sendCodeButton");
    EXPECT_TRUE(waitForToast("发送成功", toasts));
}

TEST_F(PhoneLogin, AWindowOfAnEarlierGameLoginAnswersTheLatestCallback)
{
    ASSERT_TRUE(startService());
    QStringList first;
    sdk::gameLogin([&first](const QString& text) { first << text; });
    BaseLoginDialog* window = waitForWindow<BaseLoginDialog>();
    ASSERT_NE(window, nullptr);
    // The game asks again before the player finished; the first window stays open.
    gameLogin();
    ASSERT_TRUE(window->isVisible());
    typeInto(window, "phoneEdit", "13800000000");
    click(window, "sendCodeButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sandbox->lastCode("13800000000").empty(); }));
    typeInto(window, "codeEdit", QString::fromStdString(m_sandbox->lastCode("13800000000")));
    tickAgreement(window);
    click(window, "loginButton");
    ASSERT_TRUE(waitForLogins());
    EXPECT_EQ(m_logins.size(), 1);
    EXPECT_TRUE(first.isEmpty());
}

// What the running login callback holds, seen from outside it: read after the callback replaced
// itself, so nothing of the callable is touched once it may be gone.
std::weak_ptr<int> g_callbackCapture;
bool g_captureHeldAfterGameLogin = false;
int g_firstCallbackRuns = 0;

// A game that calls gameLogin again inside its login callback replaces the stored callback while it
// runs: the running one must stay alive until it returns.
TEST_F(PhoneLogin, AGameThatLogsInAgainInsideItsCallbackKeepsTheRunningCallbackAlive)
{
    ASSERT_TRUE(startService());
    auto capture = std::make_shared<int>(7);
    g_callbackCapture = capture;
    sdk::gameLogin([capture](const QString&) {
        ++g_firstCallbackRuns;
        sdk::gameLogin([](const QString&) {});
        g_captureHeldAfterGameLogin = !g_callbackCapture.expired();
    });
    capture.reset();
    ASSERT_FALSE(g_callbackCapture.expired());
    sdk::accountWindows().loggedIn();
    EXPECT_EQ(g_firstCallbackRuns, 1);
    EXPECT_TRUE(g_captureHeldAfterGameLogin);
    // The new callback is the stored one now.
    EXPECT_TRUE(g_callbackCapture.expired());
    sdk::accountWindows().loggedIn();
    EXPECT_EQ(g_firstCallbackRuns, 1);
}

TEST_F(PhoneLogin, AReplyAfterTheWindowWentStillLogsTheAccountIn)
{
    ASSERT_TRUE(startService());
    gameLogin();
    QPointer<BaseLoginDialog> window = waitForWindow<BaseLoginDialog>();
    ASSERT_TRUE(window);
    typeInto(window, "phoneEdit", "13800000000");
    click(window, "sendCodeButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_sandbox->lastCode("13800000000").empty(); }));
    typeInto(window, "codeEdit", QString::fromStdString(m_sandbox->lastCode("13800000000")));
    tickAgreement(window);
    ASSERT_TRUE(m_sandbox->setFault("oauth2/mobileVerifyCodeLogin", "slow:800"));
    click(window, "loginButton");
    delete window; // the host tore the window down while the request was out
    QTest::qWait(1500);
    // Session and store do not depend on the window; nothing touched the deleted one.
    EXPECT_FALSE(sdk::sdkContext().session.access_token.isEmpty());
    ASSERT_EQ(sdk::AccountStore::recentAccounts().size(), 1);
    EXPECT_TRUE(m_logins.isEmpty());
}

TEST_F(PhoneLogin, TipTextIsShownOverTheNewWindow)
{
    ASSERT_TRUE(startService());
    const int toasts = shownToasts().size();
    auto* window = new BaseLoginDialog(sdk::WindowPlace{&m_host, m_hostLayout, m_game.winId()},
                                       QStringLiteral("账号或密码错误"), sdk::LoginHooks());
    window->show();
    EXPECT_EQ(shownToasts().mid(toasts), QStringList{"账号或密码错误"});
    EXPECT_EQ(toastTexts(), QStringList{"账号或密码错误"});
}

} // namespace
