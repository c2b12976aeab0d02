#include "sdk/api/AccountWindows.h"

#include "sdk/core/SdkContext.h"
#include "sdk/idcard/IdCardWidget.h"
#include "sdk/login/AutoLoginDialog.h"
#include "sdk/login/BaseLoginDialog.h"
#include "sdk/login/LoginController.h"
#include "sdk/payment/PayDialog.h"
#include "sdk/recovery/BaseForgetPassword.h"
#include "sdk/usercenter/UserCenterLogic.h"

namespace sdk {
namespace {

WindowPlace gamePlace()
{
    const SdkContext& context = sdkContext();
    return WindowPlace{context.hostWidget, context.hostLayout, context.gameWindow};
}

} // namespace

LoginHooks AccountWindows::loginHooks(TextCallback onLogin)
{
    LoginHooks hooks;
    hooks.loggedIn = [this, onLogin = std::move(onLogin)] { loggedIn(onLogin); };
    hooks.openRecovery = [](QWidget* accountLoginPage) { showRecoveryPages(accountLoginPage); };
    return hooks;
}

void AccountWindows::showLogin(const QString& tipText, TextCallback onLogin)
{
    (new BaseLoginDialog(gamePlace(), tipText, loginHooks(std::move(onLogin))))->show();
}

void AccountWindows::showAutoLogin(const SavedAccount& account, TextCallback onLogin)
{
    (new AutoLoginDialog(gamePlace(), account, loginHooks(std::move(onLogin))))->show();
}

void AccountWindows::showPayment(const QString& orderId)
{
    (new PayDialog(gamePlace(), orderId))->show();
}

void AccountWindows::showVerifyId()
{
    (new IdCardWidget(gamePlace(), [this] {
        if (m_latestOnLogin)
            loggedIn(m_latestOnLogin);
    }))->show();
}

void AccountWindows::loggedIn(const TextCallback& onLogin)
{
    UserCenterLogic::rebuild();
    if (onLogin)
        onLogin(loginResultText(sdkContext().session));
}

void AccountWindows::removeUserCenter()
{
    UserCenterLogic::remove();
}

AccountWindows& accountWindows()
{
    static AccountWindows* windows = new AccountWindows;
    return *windows;
}

} // namespace sdk
