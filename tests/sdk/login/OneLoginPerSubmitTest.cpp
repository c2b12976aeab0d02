// Two quick clicks on a login, registration or verification button, or logins from two pages of
// one window, announce one login to the game: a second submit while a login of the window is out
// is ignored, and a reply that comes after the window announced a login (or closed) is dropped.
#include "sdk/api/AccountWindows.h"
#include "sdk/idcard/IdCardWidget.h"
#include "sdk/login/AccountLoginWidget.h"
#include "sdk/login/AccountRegisterWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "tests/sdk/support/LoginFixture.h"
#include "tests/sdk/support/SdkDriver.h"

#include <QLabel>
#include <QPushButton>

#include <functional>
#include <map>

namespace {

class OneLoginPerSubmit : public LoginFixture
{
protected:
    // A fresh login window (an account is saved after the first case, so not through gameLogin).
    BaseLoginDialog* openLogin()
    {
        // Every login window still under the host is closed first, so that the wait below finds
        // the fresh window and not one left over from an earlier case.
        for (BaseLoginDialog* old : m_host.findChildren<BaseLoginDialog*>())
            old->close();
        sdk::accountWindows().showLogin(QString());
        return waitForWindow<BaseLoginDialog>();
    }
    template <typename T> T* openPage(BaseLoginDialog* window, const char* button)
    {
        // Clicks the page's button, then returns the first visible page of type T, which skips
        // hidden pages of that type left in the window. If none is visible, it records a non-fatal
        // failure and returns nullptr, and the case's submit then returns false.
        click(window, button);
        for (T* page : window->findChildren<T*>())
            if (page->isVisible())
                return page;
        ADD_FAILURE() << "no page after " << button;
        return nullptr;
    }
    // The phone page filled with a fresh code for `phone`, its agreement ticked.
    bool fillPhonePage(BaseLoginDialog* window, const std::string& phone)
    {
        // The code already on record is kept so that the wait only accepts a newer one. An older
        // code for the same phone, from an earlier case, would otherwise end the wait before the
        // new code was sent.
        const std::string before = m_sandbox->lastCode(phone);
        typeInto(window, "phoneEdit", QString::fromStdString(phone));
        click(window, "sendCodeButton");
        // Returns false when no new code turns up within the wait's default timeout, and the
        // caller then gives up the case.
        if (!QTest::qWaitFor([&] {
                const std::string code = m_sandbox->lastCode(phone);
                return !code.empty() && code != before;
            }))
            return false;
        typeInto(window, "codeEdit", QString::fromStdString(m_sandbox->lastCode(phone)));
        tickAgreement(window);
        return true;
    }
    void fillAccountPage(AccountLoginWidget* page, const QString& name, const QString& password)
    {
        typeInto(page, "accountEidt", name);
        typeInto(page, "passwordEdit", password);
        tickAgreement(page);
    }
};

TEST_F(OneLoginPerSubmit, QuickClicksAndTwoPagesAnnounceOneLogin)
{
    ASSERT_TRUE(startService());
    // This is the account that the mixed-page case signs in with. An empty id from addAccount
    // means the sandbox refused it.
    ASSERT_FALSE(m_sandbox->addAccount("player02", "secret99").empty());
    gameLogin();
    ASSERT_NE(waitForWindow<BaseLoginDialog>(), nullptr);

    // Each case opens its own window, makes its submits while the listed paths answer late, and
    // states how many logins and requests it expects.
    struct Case
    {
        const char* name;
        // Requests whose replies come late, so that the clicks overlap, and how many of each go out.
        std::vector<std::pair<const char*, int>> slowPaths;
        // Prepares the window and submits; returns false when it could not.
        std::function<bool()> submit;
        // Both closing cases set this to 0 through their trailing initializer, because their late
        // reply must announce nothing.
        int announced = 1; // logins the game hears of
    };
    // Two clicks in a row. The first click's reply is held 800 ms by the fault, so the second
    // click lands while the first request is still out.
    auto twice = [this](QWidget* parent, const char* button) {
        click(parent, button);
        click(parent, button);
    };
    const std::vector<Case> cases{
        {"account login, two clicks",
         {{"oauth2/login", 1}},
         [&] {
             BaseLoginDialog* window = openLogin();
             auto* page = window ? openPage<AccountLoginWidget>(window, "accountLoginButton") : nullptr;
             if (!page)
                 return false;
             fillAccountPage(page, "demo01", "demo123");
             twice(page, "loginButton");
             return true;
         }},
        {"quick login, two clicks",
         {{"oauth2/randomMember", 1}},
         [&] {
             BaseLoginDialog* window = openLogin();
             auto* page = window ? openPage<AccountLoginWidget>(window, "accountLoginButton") : nullptr;
             if (!page)
                 return false;
             fillAccountPage(page, "", ""); // the saved account filled the form
             twice(page, "rapidLoginButton");
             return true;
         }},
        {"phone login, two clicks",
         {{"oauth2/mobileVerifyCodeLogin", 1}},
         [&] {
             BaseLoginDialog* window = openLogin();
             if (!window || !fillPhonePage(window, "13800000000"))
                 return false;
             twice(window, "loginButton");
             return true;
         }},
        {"registration, two clicks",
         {{"oauth2/register", 1}},
         [&] {
             BaseLoginDialog* window = openLogin();
             auto* page = window ? openPage<AccountRegisterWidget>(window, "registerBtnSmall") : nullptr;
             if (!page || !QTest::qWaitFor([&] {
                     return !m_sandbox->captchaAnswer(page->captchaId().toStdString()).empty();
                 }))
                 return false;
             typeInto(page, "accountEidt", "fresh01");
             typeInto(page, "passwordEdit", "abcdef");
             typeInto(page, "passwordAgainEidt", "abcdef");
             typeInto(page, "patternEdit",
                      QString::fromStdString(m_sandbox->captchaAnswer(page->captchaId().toStdString())));
             tickAgreement(page);
             twice(page, "registerButton");
             return true;
         }},
        {"real-name verification, two clicks",
         {{"user/identity", 1}},
         [&] {
             sdk::accountWindows().showVerifyId();
             IdCardWidget* window = waitForWindow<IdCardWidget>();
             if (!window)
                 return false;
             child<QLineEdit>(window, "nameEdit")->insert(QStringLiteral("张三"));
             typeInto(window, "idEdit", "11010519491231002X");
             twice(window, "pushButton");
             return true;
         }},
        {"a phone login and an account login from one window",
         {{"oauth2/mobileVerifyCodeLogin", 1}, {"oauth2/login", 0}}, // the second page waits its turn
         [&] {
             BaseLoginDialog* window = openLogin();
             if (!window || !fillPhonePage(window, "13800000000"))
                 return false;
             // The phone login is now out for 800 ms. The account login submitted below is
             // expected to send no request at all, which is why oauth2/login is listed with 0.
             click(window, "loginButton");
             auto* page = openPage<AccountLoginWidget>(window, "accountLoginButton");
             if (!page)
                 return false;
             fillAccountPage(page, "player02", "secret99");
             click(page, "loginButton");
             return true;
         }},
        {"the login window closed while its login was out",
         {{"oauth2/login", 1}},
         [&] {
             BaseLoginDialog* window = openLogin();
             auto* page = window ? openPage<AccountLoginWidget>(window, "accountLoginButton") : nullptr;
             if (!page)
                 return false;
             fillAccountPage(page, "demo01", "demo123");
             click(page, "loginButton");
             // The window closes inside the 800 ms that the reply is held, so the reply arrives
             // after the close and must not be announced.
             window->close();
             return true;
         },
         0},
        {"the real-name window closed while its verification was out",
         {{"user/identity", 1}},
         [&] {
             sdk::accountWindows().showVerifyId();
             IdCardWidget* window = waitForWindow<IdCardWidget>();
             if (!window)
                 return false;
             child<QLineEdit>(window, "nameEdit")->insert(QStringLiteral("张三"));
             typeInto(window, "idEdit", "11010519491231002X");
             click(window, "pushButton");
             window->close();
             return true;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // m_logins and the sandbox's request log grow across cases, so each case measures only
        // what it adds to them.
        const int logins = m_logins.size();
        std::map<std::string, int> sent;
        for (const auto& [path, expected] : c.slowPaths) {
            sent[path] = requests(path).size();
            // slow:800 delays each reply on this path by 800 ms, which is long enough for the
            // second submit to overlap the first.
            ASSERT_TRUE(m_sandbox->setFault(path, "slow:800"));
        }
        ASSERT_TRUE(c.submit());
        // Only waits for an announcement when the case expects one. For the closing cases, only
        // the quiet pause below can show that no login was announced.
        if (c.announced > 0) {
            ASSERT_TRUE(waitForLogins(logins + c.announced));
        }
        // Every request sent has been answered by now; absence can only be seen by waiting.
        pumpEvents(2000);
        EXPECT_EQ(m_logins.size(), logins + c.announced);
        for (const auto& [path, expected] : c.slowPaths) {
            // For example, in the registration case one oauth2/register request was logged before
            // the case, so exactly two are expected. A third would mean the second click sent its
            // own request.
            EXPECT_EQ(requests(path).size(), sent[path] + expected) << path;
            // Resets the fault to none so that later cases and tests get prompt replies on this
            // path.
            ASSERT_TRUE(m_sandbox->setFault(path, "none"));
        }
    }
}

} // namespace
