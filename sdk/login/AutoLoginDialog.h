// The automatic login window: names the most recent saved account, turns a loading picture,
// counts down three seconds and logs that account in. "切换账号" during the countdown opens the
// login window instead; a failed automatic login opens it with the failure as its toast.
#pragma once

#include "sdk/core/AccountStore.h"

#include <QWidget>

#include <memory>

class LoginController;
class MoveLogic;
class QBoxLayout;
class QTimer;

namespace Ui {
class AutoLoginDialog;
}

class AutoLoginDialog : public QWidget
{
    Q_OBJECT

public:
    AutoLoginDialog(QWidget* hostWidget, QBoxLayout* hostLayout, quintptr gameWindow,
                    const sdk::SavedAccount& account);
    ~AutoLoginDialog() override;

    static constexpr int kCountdownSeconds = 3;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void spinnerTick();
    void countdownTick();
    void switchAccount();

    std::unique_ptr<Ui::AutoLoginDialog> m_ui;
    LoginController* m_controller;
    MoveLogic* m_moveLogic;
    int m_countdown = kCountdownSeconds;
    QTimer* m_countdownTimer;
    QTimer* m_spinnerTimer;
    int m_spinnerStep = 1;
    QWidget* m_hostWidget;
    QBoxLayout* m_hostLayout;
    quintptr m_gameWindow;
    sdk::SavedAccount m_account;
    bool m_closeGuard = true;
};
