// The account login page inside the login window: name and password, a drop-down of the password
// accounts saved on this computer (newest first, at most ten), quick login with a service-made
// account, and the ways to registration, password recovery (through the hooks) and back to the
// phone page. Closing hides the page; it is not deleted.
#pragma once

#include "sdk/core/AccountStore.h"
#include "sdk/login/LoginController.h"

#include <QList>
#include <QWidget>

#include <memory>

class LoginController;
class QListWidget;

namespace Ui {
class AccountLoginWidget;
}

class AccountLoginWidget : public QWidget
{
    Q_OBJECT

public:
    AccountLoginWidget(QWidget* parent, sdk::LoginHooks hooks);
    ~AccountLoginWidget() override;

    // Rebuilds the drop-down from the local account store (token accounts are never listed); fills
    // the form with the newest password account when the name field is empty.
    void refreshAccountList();

private:
    void login();
    void quickLogin();
    void finishLogin(const QString& failure, bool success);
    QWidget* loginWindow() const;

    std::unique_ptr<Ui::AccountLoginWidget> m_ui;
    LoginController* m_controller;
    QList<sdk::SavedAccount> m_savedAccounts;
    QList<sdk::SavedAccount> m_listedAccounts;
    QListWidget* m_dropDown;
    sdk::LoginHooks m_hooks;
};
