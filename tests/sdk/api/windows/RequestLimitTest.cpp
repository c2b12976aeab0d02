// Every window's request against a service that stalls or hangs up, with short request limits: the
// window says "parse error:" and the transport's text, and the button that sent it works again.
#include "sdk/api/corvessaSDK2.h"
#include "sdk/core/HttpTransport.h"
#include "sdk/idcard/IdCardWidget.h"
#include "sdk/login/AccountLoginWidget.h"
#include "sdk/login/AccountRegisterWidget.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/recovery/BaseForgetPassword.h"
#include "sdk/recovery/RetrievePasswordWithPhoneView.h"
#include "tests/sdk/support/AccountFixture.h"

#include <QLabel>
#include <QPushButton>

#include <chrono>
#include <functional>

using namespace std::chrono_literals;

namespace {

class RequestLimits : public AccountFixture
{
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        m_saved = sdk::HttpTransport::limits();
        // Short, but long enough for the requests that open the windows on a loaded machine.
        sdk::HttpTransport::setLimits({2000ms, 2000ms, 4000ms});
    }
    void TearDown() override
    {
        sdk::HttpTransport::setLimits(m_saved);
        AccountFixture::TearDown();
    }
    template <typename T> static T* visible(QWidget* parent)
    {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (T* page : parent->findChildren<T*>())
                    if (page->isVisible())
                        found = page;
                return found != nullptr;
            },
            5000);
        return found;
    }
    AccountLoginWidget* openAccountPage()
    {
        gameLogin();
        BaseLoginDialog* dialog = waitForWindow<BaseLoginDialog>();
        if (!dialog)
            return nullptr;
        click(dialog, "accountLoginButton");
        return visible<AccountLoginWidget>(dialog);
    }

    sdk::TransportLimits m_saved;
};

// A window and the request one of its buttons sends.
struct WindowCase
{
    const char* name;
    std::string route; // the request's path on the service
    const char* button;
    // Opens the window with its fields filled; returns the widget that holds the button.
    std::function<QWidget*()> open;
};

} // namespace

// A stalled reply runs into the silence limit long before the service would answer (8 s); a
// dropped connection fails at once. Both are said the way every transport failure is.
TEST_F(RequestLimits, EachWindowSaysAStalledOrDroppedRequestAndCanSendAgain)
{
    struct Fault
    {
        const char* mode;
        const char* toast;
    };
    // For every request of the route: a dropped kept-alive connection is retried once on a new one.
    const std::vector<Fault> faults = {{"slow:8000", "parse error:Socket operation timed out"},
                                       {"drop", "parse error:Connection closed"}};
    const std::vector<WindowCase> windows = {
        {"phone login: the code request", "oauth2/sendMobileVerifyCode", "sendCodeButton",
         [this]() -> QWidget* {
             gameLogin();
             BaseLoginDialog* dialog = waitForWindow<BaseLoginDialog>();
             if (dialog)
                 typeInto(dialog, "phoneEdit", "13800000000");
             return dialog;
         }},
        {"account login", "oauth2/login", "loginButton",
         [this]() -> QWidget* {
             AccountLoginWidget* page = openAccountPage();
             if (page) {
                 typeInto(page, "accountEidt", "demo01");
                 typeInto(page, "passwordEdit", "demo123");
                 tickAgreement(page);
             }
             return page;
         }},
        {"registration", "oauth2/register", "registerButton",
         [this]() -> QWidget* {
             gameLogin();
             BaseLoginDialog* dialog = waitForWindow<BaseLoginDialog>();
             if (!dialog)
                 return nullptr;
             click(dialog, "registerBtnSmall");
             auto* page = visible<AccountRegisterWidget>(dialog);
             if (!page)
                 return nullptr;
             const std::string id = page->captchaId().toStdString();
             if (!QTest::qWaitFor([&] { return !m_sandbox->captchaAnswer(id).empty(); }))
                 return nullptr;
             tickAgreement(page);
             typeInto(page, "accountEidt", "newplayer");
             typeInto(page, "passwordEdit", "abcdef");
             typeInto(page, "passwordAgainEidt", "abcdef");
             typeInto(page, "patternEdit", QString::fromStdString(m_sandbox->captchaAnswer(id)));
             return page;
         }},
        {"real-name check", "user/identity", "pushButton",
         [this]() -> QWidget* {
             if (!signIn())
                 return nullptr;
             verifyId();
             IdCardWidget* window = waitForWindow<IdCardWidget>();
             if (window) {
                 child<QLineEdit>(window, "nameEdit")->insert(QStringLiteral("张三"));
                 typeInto(window, "idEdit", "11010519491231002X");
             }
             return window;
         }},
        {"recovery: the code request", "personal/sendSms", "sendCodeButton",
         [this]() -> QWidget* {
             AccountLoginWidget* login = openAccountPage();
             if (!login)
                 return nullptr;
             click(login, "forget_passwrod_button");
             auto* choice = visible<BaseForgetPassword>(login);
             if (!choice)
                 return nullptr;
             QTest::mousePress(child<QWidget>(choice, "phoneBtn"), Qt::LeftButton);
             auto* page = visible<RetrievePasswordWithPhoneView>(choice);
             if (page)
                 typeInto(page, "phoneEdit", "13800000000");
             return page;
         }},
    };
    ASSERT_TRUE(startWithConfig());
    for (const WindowCase& w : windows) {
        SCOPED_TRACE(w.name);
        QWidget* page = w.open();
        ASSERT_NE(page, nullptr);
        auto* button = child<QPushButton>(page, w.button);
        for (const Fault& f : faults) {
            SCOPED_TRACE(f.mode);
            ASSERT_TRUE(m_sandbox->setFault(w.route, f.mode));
            const int toasts = shownToasts().size();
            click(page, w.button);
            EXPECT_TRUE(waitForToast(f.toast, toasts, 6000))
                << shownToasts().mid(toasts).join('|').toStdString();
            EXPECT_TRUE(button->isEnabled());
            ASSERT_TRUE(m_sandbox->setFault(w.route, "none"));
        }
        for (QWidget* window : m_host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            window->close();
    }
}
