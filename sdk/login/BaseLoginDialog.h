// The SDK's login window: a logo strip over the phone login page (phone number, SMS code with a
// 60-second resend countdown, login), with buttons that lay the account login and registration
// pages over it. Frameless, placed and kept over the game window by MoveLogic. A successful login
// on any page closes it and runs the hooks its creator handed in, once: replies that come after
// the window closed are dropped. Closing does not delete it (it stays a child of the host widget).
#pragma once

#include "sdk/login/LoginController.h"
#include "sdk/widgets/OverlayWindow.h"
#include "sdk/widgets/SendCodeCountdown.h"
#include "sdk/widgets/WindowGuard.h"

#include <memory>

namespace Ui {
class BaseLoginDialog;
}

class BaseLoginDialog : public sdk::OverlayWindow
{
    Q_OBJECT

public:
    // `tipText`, when not empty, is shown at once as a toast over the window.
    BaseLoginDialog(const sdk::WindowPlace& place, const QString& tipText, sdk::LoginHooks hooks);
    ~BaseLoginDialog() override;

    // One login of this window at a time, from whichever page (phone, account or quick login,
    // registration): true while one is out, and a new submit is then ignored.
    bool loginOut() const { return m_loginRequest.isOut(); }
    // The completion of a new login request sent from `page`: runs `done` only while the page
    // exists and the window has not closed meanwhile (another login announced, or a close from
    // outside), so the game hears of one login.
    LoginController::Callback startLogin(QWidget* page, LoginController::Callback done);

private:
    void sendCode();
    void loginWithPhone();
    void openPage(QWidget* page);

    std::unique_ptr<Ui::BaseLoginDialog> m_ui;
    LoginController* m_controller;
    sdk::SendCodeCountdown m_countdown; // the send button's 60-second resend countdown
    sdk::PendingRequest m_loginRequest;
    sdk::LoginHooks m_hooks;
};
