// The SDK's login window: a logo strip over the phone login page (phone number, SMS code with a
// 60-second resend countdown, login), with buttons that lay the account login and registration
// pages over it. Frameless, placed and kept over the game window by MoveLogic. A successful login
// on any page closes it and runs the hooks its creator handed in. Closing does not delete it (it
// stays a child of the host widget).
#pragma once

#include "sdk/login/LoginController.h"
#include "sdk/widgets/OverlayWindow.h"
#include "sdk/widgets/SendCodeCountdown.h"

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

private:
    void sendCode();
    void loginWithPhone();
    void openPage(QWidget* page);

    std::unique_ptr<Ui::BaseLoginDialog> m_ui;
    LoginController* m_controller;
    sdk::SendCodeCountdown m_countdown; // the send button's 60-second resend countdown
    sdk::LoginHooks m_hooks;
};
