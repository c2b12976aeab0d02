// Base of a module's window implementation: every step goes to the implementation installed
// before it, so a module overrides only the steps that are its own.
//
//     class PaymentWindows : public ForwardingSdkWindows { void showPayment(...) override; };
//     installSdkWindows(std::make_unique<PaymentWindows>(takeSdkWindows()));
#pragma once

#include "sdk/core/SdkWindows.h"

#include <memory>

namespace sdk {

class ForwardingSdkWindows : public SdkWindows
{
public:
    explicit ForwardingSdkWindows(std::unique_ptr<SdkWindows> next) : m_next(std::move(next)) {}

    void showLogin(const QString& message) override { m_next->showLogin(message); }
    void showAutoLogin(const SavedAccount& account) override { m_next->showAutoLogin(account); }
    void showPayment(const QString& orderId) override { m_next->showPayment(orderId); }
    void showVerifyId() override { m_next->showVerifyId(); }
    void rebuildUserCenter() override { m_next->rebuildUserCenter(); }
    void removeUserCenter() override { m_next->removeUserCenter(); }
    void showForgetPassword(QWidget* loginPage) override { m_next->showForgetPassword(loginPage); }

private:
    std::unique_ptr<SdkWindows> m_next;
};

// Installs `Windows` (constructed from the implementation installed so far) once per process.
template <typename Windows> void installOnce()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    installSdkWindows(std::make_unique<Windows>(takeSdkWindows()));
}

} // namespace sdk
