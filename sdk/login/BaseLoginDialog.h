// The SDK's login window: a logo strip over the phone login page (phone number, SMS code with a
// 60-second resend countdown, login), with buttons that lay the account login and registration
// pages over it. Frameless, placed and kept over the game window by MoveLogic. A successful login
// on any page closes it and tells the game. Closing does not delete it (it stays a child of the
// host widget).
#pragma once

#include "sdk/core/SendCodeCountdown.h"

#include <QWidget>

#include <memory>

class LoginController;
class MoveLogic;
class QBoxLayout;

namespace Ui {
class BaseLoginDialog;
}

class BaseLoginDialog : public QWidget
{
    Q_OBJECT

public:
    // `tipText`, when not empty, is shown at once as a toast over the window.
    BaseLoginDialog(QWidget* hostWidget, QBoxLayout* hostLayout, quintptr gameWindow, const QString& tipText);
    ~BaseLoginDialog() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void sendCode();
    void loginWithPhone();
    void openPage(QWidget* page);

    std::unique_ptr<Ui::BaseLoginDialog> m_ui;
    LoginController* m_controller;
    MoveLogic* m_moveLogic;
    sdk::SendCodeCountdown m_countdown; // the send button's 60-second resend countdown
    bool m_closeGuard = true;
};
