// The seam between the exported calls and the SDK's windows. The exports decide *which* window a
// step needs; the login, payment, real-name and user-centre modules implement *how* it is shown
// and install themselves with installSdkWindows() when the library is wired up. Until a module is
// installed the step is only announced on the debug output ("sdk window pending: <name>").
#pragma once

#include "sdk/core/AccountStore.h"

#include <QString>

#include <memory>

namespace sdk {

class SdkWindows
{
public:
    virtual ~SdkWindows() = default;

    // Login window over the game (host widget, layout and game window from SdkContext).
    virtual void showLogin(const QString& message) = 0;
    // Automatic-login window for the most recent saved account.
    virtual void showAutoLogin(const SavedAccount& account) = 0;
    // QR-code payment window for an order the service created.
    virtual void showPayment(const QString& orderId) = 0;
    // Real-name verification window.
    virtual void showVerifyId() = 0;
    // Tray icon of the logged-in user: drop the old one and build a new one / hide it.
    virtual void rebuildUserCenter() = 0;
    virtual void removeUserCenter() = 0;
};

SdkWindows& sdkWindows();
void installSdkWindows(std::unique_ptr<SdkWindows> windows);

} // namespace sdk
