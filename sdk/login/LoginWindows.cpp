#include "sdk/login/LoginWindows.h"

#include "sdk/core/SdkContext.h"
#include "sdk/core/SdkWindows.h"
#include "sdk/login/AutoLoginDialog.h"
#include "sdk/login/BaseLoginDialog.h"

namespace sdk {
namespace {

class LoginWindows : public SdkWindows
{
public:
    explicit LoginWindows(std::unique_ptr<SdkWindows> others) : m_others(std::move(others)) {}

    void showLogin(const QString& message) override
    {
        const SdkContext& context = sdkContext();
        (new BaseLoginDialog(context.hostWidget, context.hostLayout, context.gameWindow, message))->show();
    }
    void showAutoLogin(const SavedAccount& account) override
    {
        const SdkContext& context = sdkContext();
        (new AutoLoginDialog(context.hostWidget, context.hostLayout, context.gameWindow, account))->show();
    }
    void showPayment(const QString& orderId) override { m_others->showPayment(orderId); }
    void showVerifyId() override { m_others->showVerifyId(); }
    void rebuildUserCenter() override { m_others->rebuildUserCenter(); }
    void removeUserCenter() override { m_others->removeUserCenter(); }

private:
    std::unique_ptr<SdkWindows> m_others;
};

} // namespace

void installLoginWindows()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    installSdkWindows(std::make_unique<LoginWindows>(takeSdkWindows()));
}

} // namespace sdk
