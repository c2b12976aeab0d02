// The one place that opens the SDK's windows over the game (the host widget, its layout and the game
// window from SdkContext) and wires them to each other: a login window gets its completion from
// here (the user centre rebuilt, then the game's login callback), the account login page gets
// password recovery, the payment window its order. No module reaches another module; what one needs
// from another is handed in here.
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
    // gameLogin's callback. Only the latest one is ever called: a login window still open from an
    // earlier gameLogin answers to it as well.
    void setLoginCallback(TextCallback onLogin) { m_onLogin = std::move(onLogin); }

    // The login window (with `tipText` as its first toast) and the automatic login window for a saved
    // account; a login in either, or in a window they open, ends in loggedIn().
    void showLogin(const QString& tipText);
    void showAutoLogin(const SavedAccount& account);
    // The QR-code payment window for an order the service created.
    void showPayment(const QString& orderId);
    // The real-name window; an accepted verification counts as a login once more (loggedIn()).
    void showVerifyId();
    // After a login, when a gameLogin gave a callback: a new tray icon, then that callback with the
    // login result text.
    void loggedIn();
    // Logout: the tray icon goes.
    void removeUserCenter();

private:
    LoginHooks loginHooks();

    TextCallback m_onLogin;
};

// The process's windows, as the exports use them.
AccountWindows& accountWindows();

} // namespace sdk
