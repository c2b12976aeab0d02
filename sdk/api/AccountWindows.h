// The one place that opens the SDK's windows over the game (the host widget, its layout and the game
// window from SdkContext) and wires them to each other: a login window gets the game's callback of
// the gameLogin that opened it, the account login page gets password recovery, the payment window
// its order, and a login rebuilds the user centre's tray icon. No module reaches another module;
// what one needs from another is handed in here.
#pragma once

#include "sdk/core/AccountStore.h"

#include <QString>

#include <functional>

namespace sdk {

struct LoginHooks;
using TextCallback = std::function<void(const QString&)>;

class AccountWindows
{
public:
    // The login window (with `tipText` as its first toast) and the automatic login window for a saved
    // account; a login in either, or in a window they open, ends in loggedIn(onLogin).
    void showLogin(const QString& tipText, TextCallback onLogin);
    void showAutoLogin(const SavedAccount& account, TextCallback onLogin);
    // The QR-code payment window for an order the service created.
    void showPayment(const QString& orderId);
    // The real-name window; an accepted verification counts as a login once more: loggedIn with
    // the callback of the latest gameLogin (nothing when there was none).
    void showVerifyId();
    // After a login: a new tray icon, then the game's callback with the login result text.
    void loggedIn(const TextCallback& onLogin);
    // Logout: the tray icon goes.
    void removeUserCenter();

    // The callback of the latest gameLogin, which a verification answers to.
    void setLatestLoginCallback(TextCallback onLogin) { m_latestOnLogin = std::move(onLogin); }

private:
    LoginHooks loginHooks(TextCallback onLogin);

    TextCallback m_latestOnLogin;
};

// The process's windows, as the exports use them.
AccountWindows& accountWindows();

} // namespace sdk
