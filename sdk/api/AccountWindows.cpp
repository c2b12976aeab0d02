/*
 * Opens the SDK's windows over the game and routes their outcomes. Each login window gets hooks
 * whose completion runs loggedIn, which rebuilds the user centre and then calls the stored game
 * callback with the session's result text. One AccountWindows serves the whole process.
 */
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

LoginHooks AccountWindows::loginHooks()
{
    LoginHooks hooks;
    hooks.loggedIn = [this] { loggedIn(); };
    hooks.openRecovery = [](QWidget* accountLoginPage) { showRecoveryPages(accountLoginPage); };
    return hooks;
}

// The dialog is created and shown; nothing here keeps the pointer.
void AccountWindows::showLogin(const QString& tipText)
{
    (new BaseLoginDialog(gamePlace(), tipText, loginHooks()))->show();
}

void AccountWindows::showAutoLogin(const SavedAccount& account)
{
    (new AutoLoginDialog(gamePlace(), account, loginHooks()))->show();
}

void AccountWindows::showPayment(const QString& orderId)
{
    (new PayDialog(gamePlace(), orderId))->show();
}

void AccountWindows::showVerifyId()
{
    (new IdCardWidget(gamePlace(), [this] { loggedIn(); }))->show();
}

void AccountWindows::loggedIn()
{
    // Without a gameLogin callback a login changes nothing here, not even the user centre.
    if (!m_onLogin)
        return;
    UserCenterLogic::rebuild();
    // A copy: a game that calls gameLogin inside its callback replaces the stored one while it runs.
    const TextCallback onLogin = m_onLogin;
    onLogin(loginResultText(sdkContext().session));
}

void AccountWindows::removeUserCenter()
{
    UserCenterLogic::remove();
}

AccountWindows& accountWindows()
{
    // Created once and never deleted, so it stays usable during static destruction at exit.
    static AccountWindows* windows = new AccountWindows;
    return *windows;
}

} // namespace sdk
