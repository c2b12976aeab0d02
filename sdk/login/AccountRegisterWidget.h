// The registration page inside the login window: name, password twice and an image captcha from
// the service (a new one at construction and on every click on the picture; a picture that comes
// for an earlier click is dropped). A successful registration logs the new account in and closes
// the login window. Cancelling hides the page.
#pragma once

#include "sdk/login/LoginController.h"

#include <QWidget>

#include <memory>

class ReigsterController;

namespace Ui {
class AccountRegisterWidget;
}

class AccountRegisterWidget : public QWidget
{
    Q_OBJECT

public:
    AccountRegisterWidget(QWidget* parent, sdk::LoginHooks hooks);
    ~AccountRegisterWidget() override;

    // The captcha on show (a UUID without braces), empty before the first request.
    QString captchaId() const { return m_captchaId; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadCaptcha();
    void registerAccount();

    std::unique_ptr<Ui::AccountRegisterWidget> m_ui;
    ReigsterController* m_controller;
    QString m_captchaId;
    sdk::LoginHooks m_hooks;
};
