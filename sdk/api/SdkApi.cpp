/*
 * Carries out the exports in Qt terms: parameters and role data go into the process-wide
 * SdkContext, the login, payment and real-name windows go through accountWindows, and init, pay
 * and submit start requests whose results reach the game's callbacks. The windows read the host
 * widget, layout and game window that setSdkParameters stores, so it has to run before any of them
 * opens.
 */
#include "sdk/api/SdkApi.h"

#include "sdk/api/AccountWindows.h"

#include "sdk/core/AccountStore.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/InitSDKLogic.h"
#include "sdk/core/SdkContext.h"
#include "sdk/core/SubmitInfo.h"

#include <memory>

namespace sdk {

void setSdkParameters(quintptr gameWindow, QWidget* hostWidget, QBoxLayout* hostLayout, const QString& appId,
                      const QString& appSecret, const QString& bundleId, const QString& gameName,
                      const QString& policyUrl, const QString& agreementUrl)
{
    SdkContext& context = sdkContext();
    context.gameWindow = gameWindow;
    context.hostWidget = hostWidget;
    context.hostLayout = hostLayout;
    context.policyUrl = policyUrl;
    context.agreementUrl = agreementUrl;
    HttpUtils::instance().setParameters(appId, appSecret, bundleId, gameName);
    context.selectProfile(QStringLiteral("nimbra"));
}

void initSdk(TextCallback onSuccess, TextCallback onFailure)
{
    InitSDKLogic logic;
    logic.connectBox();
    // A failure hands the service's message to onFailure; a success gives onSuccess an empty text.
    logic.init([onSuccess, onFailure](const CommonData& result) {
        if (result.success)
            onSuccess(QString());
        else
            onFailure(result.msg);
    });
}

void gameLogin(TextCallback onLogin)
{
    AccountWindows& windows = accountWindows();
    windows.setLoginCallback(std::move(onLogin));
    AccountStore::openStore();
    // A token that has already arrived skips every window and reports the login at once through
    // the callback just set.
    if (sdkContext().boxTokenReceived) {
        windows.loggedIn();
        return;
    }
    const QList<SavedAccount> accounts = AccountStore::recentAccounts();
    // With no saved account the plain login window opens with no tip; otherwise the first saved
    // account gets the automatic login.
    if (accounts.isEmpty())
        windows.showLogin(QString());
    else
        windows.showAutoLogin(accounts.first());
}

void gamePay(const PayRequest& request, TextCallback onPayResult)
{
    // The controller lives for this call only; the request in flight keeps just the callback.
    auto controller = std::make_shared<PayController>();
    // The order step only opens the payment window with the new order id; the payment result goes
    // to onPayResult.
    controller->createOrder(
        request, [](const QString& orderId) { accountWindows().showPayment(orderId); },
        std::move(onPayResult));
}

void recordRole(const QString& serverId, const QString& serverName, const QString& roleId,
                const QString& roleName)
{
    SdkContext& context = sdkContext();
    context.serverId = serverId;
    context.serverName = serverName;
    context.roleId = roleId;
    context.roleName = roleName;
}

void gameSubmit(int type, const QString& serverId, const QString& serverName, const QString& roleId,
                const QString& roleName, const QString& roleLevel, const QString& createTime,
                std::function<void()> onSuccess, TextCallback onFailure)
{
    // Owns itself until its reply has been handled.
    auto* report = new SubmitInfo(type, serverId, serverName, roleId, roleName, roleLevel, createTime,
                                  std::move(onSuccess), std::move(onFailure));
    report->submit();
}

void logout()
{
    accountWindows().removeUserCenter();
}

void setVuRoUserInfo(const QString& jhAppId, const QString& packageId, const QString& channelUserField1)
{
    SdkContext& context = sdkContext();
    context.jhAppId = jhAppId;
    context.packageId = packageId;
    context.channelUserField1 = channelUserField1;
}

void verifyId()
{
    accountWindows().showVerifyId();
}

} // namespace sdk
