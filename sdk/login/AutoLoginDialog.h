// The automatic login window: names the most recent saved account, turns a loading picture,
// counts down three seconds and logs that account in. "切换账号" during the countdown opens the
// login window instead; a failed automatic login opens it with the failure as its toast. Both hand
// the login window the hooks this window got from its creator.
#pragma once

#include "sdk/core/AccountStore.h"
#include "sdk/login/LoginController.h"
#include "sdk/widgets/OverlayWindow.h"

#include <memory>

class QTimer;

namespace Ui {
class AutoLoginDialog;
}

class AutoLoginDialog : public sdk::OverlayWindow
{
    Q_OBJECT

public:
    AutoLoginDialog(const sdk::WindowPlace& place, const sdk::SavedAccount& account, sdk::LoginHooks hooks);
    ~AutoLoginDialog() override;

    static constexpr int kCountdownSeconds = 3;

private:
    void spinnerTick();
    void countdownTick();
    void switchAccount();

    std::unique_ptr<Ui::AutoLoginDialog> m_ui;
    LoginController* m_controller;
    int m_countdown = kCountdownSeconds;
    QTimer* m_countdownTimer;
    QTimer* m_spinnerTimer;
    int m_spinnerStep = 1;
    sdk::WindowPlace m_place;
    sdk::SavedAccount m_account;
    sdk::LoginHooks m_hooks;
};
