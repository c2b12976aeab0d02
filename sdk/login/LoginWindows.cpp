/*
 * Gives the SDK's window set its login answers: showLogin builds a new BaseLoginDialog showing the
 * message, and showAutoLogin a new AutoLoginDialog for the saved account. Both read the host
 * widget, host layout and game window from the SDK context, and the other windows come from the
 * ForwardingSdkWindows base.
 */
#include "sdk/login/LoginWindows.h"

#include "sdk/core/ForwardingSdkWindows.h"
#include "sdk/core/SdkContext.h"
#include "sdk/login/AutoLoginDialog.h"
#include "sdk/login/BaseLoginDialog.h"

namespace sdk {
namespace {

class LoginWindows : public ForwardingSdkWindows
{
public:
    using ForwardingSdkWindows::ForwardingSdkWindows;

    void showLogin(const QString& message) override
    {
        // The context is read at each call, not when the windows are installed.
        const SdkContext& context = sdkContext();
        (new BaseLoginDialog(context.hostWidget, context.hostLayout, context.gameWindow, message))->show();
    }
    void showAutoLogin(const SavedAccount& account) override
    {
        const SdkContext& context = sdkContext();
        (new AutoLoginDialog(context.hostWidget, context.hostLayout, context.gameWindow, account))->show();
    }
};

} // namespace

void installLoginWindows()
{
    installOnce<LoginWindows>();
}

} // namespace sdk
