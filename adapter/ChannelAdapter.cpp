/*
 * Implements the adapter's operations by chaining the channel SDK (CoreSDK) and the account SDK
 * (SdkLibrary) through callbacks, with all shared data kept in the never-destroyed AdapterState.
 * gameInit stores the ids and the success callback, builds a host widget over the game window and
 * starts CoreSDK's init. channelInitialised then loads the account SDK, records the channel ids as
 * JSON and starts the SDK's init, whose success hands that JSON to the game. Only
 * channelInitialised loads the SDK, so login, logout, SDK payment and SDK role reports do nothing
 * on the SDK side until a successful gameInit. A login goes from the SDK's token through the
 * channel's verification, and payments go through the channel's verdict first.
 */
#include "adapter/ChannelAdapter.h"

#include "adapter/ChannelSdkInterface.h"
#include "adapter/QWinWidget.h"

#include <QDebug>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QUrl>

namespace vantrel {

namespace {

// Calls a game callback with a UTF-8 copy that lives for the duration of the call.
void tell(TextCallback callback, std::string text)
{
    // A null callback is skipped. The text is taken by value, so data() stays valid and writable
    // for the callback's non-const char* during the call.
    if (callback)
        callback(text.data());
}

// Hands a writable pointer into the string's own buffer to SDK functions that take char*. It is
// valid only while the string lives unchanged, so callers pass locals or by-value copies rather
// than const fields.
char* text(std::string& value)
{
    return value.data();
}

// Reached by the SDK's initSDK once it has initialised.
void sdkInitialised(char*)
{
    // The SDK's own text is ignored; the game receives the channel JSON that channelInitialised
    // stored before calling initSDK.
    AdapterState& state = adapterState();
    tell(state.onInitSuccess, state.channelText);
}

void channelInitialised(const initBean& bean, InitArguments init, QWidget* hostWidget, QBoxLayout* hostLayout)
{
    AdapterState& state = adapterState();
    // On a channel failure the player sees the channel's message in a modal box and the game's
    // failure callback gets the same text. The SDK is not loaded.
    if (bean.state == INIT_FAILURE) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("1"), QString::fromStdString(bean.message),
                        QMessageBox::Ok);
        box.exec();
        tell(init.onInitFailure, bean.message);
        return;
    }
    // When the SDK cannot be loaded, this returns without calling either init callback.
    if (!state.sdkLibrary.load())
        return;
    // For example, channel_id "7" and cp_channel_id "9" become an indented JSON object with those
    // two keys.
    state.channelText =
        QJsonDocument(QJsonObject{{"channel_id", QString::fromStdString(bean.channel_id)},
                                  {"cp_channel_id", QString::fromStdString(bean.cp_channel_id)}})
            .toJson(QJsonDocument::Indented)
            .toStdString();
    // These are copied because bean is const and text() needs mutable strings.
    std::string policyUrl = bean.policyUrl;
    std::string agreementUrl = bean.agreementUrl;
    state.sdkLibrary.setSDKParameters(init.gameWindow, hostWidget, hostLayout, text(init.appId),
                                      text(init.appSecret), text(init.bundleId), text(init.gameName),
                                      text(policyUrl), text(agreementUrl), text(init.reservedText));
    // The game's failure callback goes to the SDK directly, so SDK init failures reach the game
    // without passing through the adapter.
    state.sdkLibrary.initSDK(sdkInitialised, init.onInitFailure);
}

void channelVerified(const loginBean& bean)
{
    AdapterState& state = adapterState();
    // The channel user's texts, filled by the verification, go to the SDK along with the ids saved
    // by gameInit. They are copied because the instance is const.
    if (bean.state == LOGIN_SUCCESS) {
        const CoreUserState* user = CoreUserState::getInstance();
        std::string userText1 = user->userText1;
        std::string userText2 = user->userText2;
        state.sdkLibrary.setVuRoUserInfo(text(state.jhAppId), text(state.packageId), text(userText1),
                                         text(userText2));
        tell(state.onLoginSuccess, bean.result);
    } else if (bean.state == LOGIN_REAL_NAME_REQUIRED) {
        // The SDK shows its real-name window; neither login callback is called here.
        state.sdkLibrary.verifyId();
    } else {
        // Any other verdict logs the SDK session out and passes the channel's message on.
        if (state.sdkLibrary.loaded())
            state.sdkLibrary.logout();
        tell(state.onLoginFailure, bean.message);
    }
}

// The SDK's login result: {"access_token": ..., "user_id": ...}; the channel decides.
void sdkLoggedIn(char* loginResult)
{
    // A null or non-JSON result gives an empty object, so both fields are empty and the channel
    // decides. toVariant().toString() also turns a numeric user_id such as 42 into "42".
    const QJsonObject result = QJsonDocument::fromJson(QByteArray(loginResult ? loginResult : "")).object();
    const std::string accessToken = result.value("access_token").toVariant().toString().toStdString();
    const std::string userId = result.value("user_id").toVariant().toString().toStdString();
    // Channel errors are routed to the failure callback stored in the state at the time the error
    // arrives.
    CoreSDK().vuroLogin(userId, std::string(), std::string(), accessToken, channelVerified,
                        [](std::string error) { tell(adapterState().onLoginFailure, std::move(error)); });
}

void channelPaid(const payBean& bean, PayArguments pay)
{
    AdapterState& state = adapterState();
    switch (bean.state) {
    case PAY_REPORT:
        tell(pay.onPayResult, bean.message);
        break;
    case PAY_WEB_PAGE:
        // The URL opens in the system browser, and no game callback follows.
        QDesktopServices::openUrl(QUrl(QString::fromStdString(bean.url)));
        break;
    case PAY_THROUGH_SDK: {
        if (!state.sdkLibrary.loaded()) {
            tell(pay.onPayResult, "loading dll err");
            break;
        }
        std::string productId = bean.productId;
        std::string orderId = bean.orderId;
        // For example, account "a1" and payText10 "x" give "cvpay:a1:x".
        std::string extra = "cvpay:" + pay.account + ":" + pay.payText10;
        state.sdkLibrary.gamePay(text(productId), text(pay.serverId), text(pay.serverName), text(pay.roleId),
                                 text(pay.roleName), text(pay.productName), text(extra), text(orderId),
                                 text(pay.account), text(pay.extend), pay.onPayResult);
        break;
    }
    default:
        // PAY_NONE and unknown states leave the game uninformed.
        break;
    }
}

} // namespace

AdapterState& adapterState()
{
    // The state is allocated on first use and never deleted, so callbacks and unload code can
    // still reach it whatever order static objects are destroyed in.
    static AdapterState* state = new AdapterState;
    return *state;
}

void gameInit(const InitArguments& init)
{
    AdapterState& state = adapterState();
    state.jhAppId = init.jhAppId;
    state.packageId = init.packageId;
    state.onInitSuccess = init.onInitSuccess;

    // This top-level dialog widget over the game's window is shared with both SDKs and is not
    // deleted here.
    auto* hostWidget = new QWinWidget(reinterpret_cast<WId>(init.gameWindow), nullptr, Qt::Dialog);
    auto* hostLayout = new QHBoxLayout(hostWidget);
    hostLayout->setContentsMargins(0, 0, 0, 0);

    CoreSDK().setCoreParameters(init.gameName, init.bundleId, init.packageId, init.coreParam4,
                                init.coreParam5, hostWidget, hostLayout, init.gameWindow);
    CoreSDK().vuroInit([init, hostWidget, hostLayout](initBean bean) {
        channelInitialised(bean, init, hostWidget, hostLayout);
    });
}

void gameLogin(TextCallback onLoginSuccess, TextCallback onLoginFailure)
{
    AdapterState& state = adapterState();
    state.onLoginSuccess = onLoginSuccess;
    state.onLoginFailure = onLoginFailure;
    // Until channelInitialised has loaded the SDK, nothing starts and neither callback is called,
    // although the callbacks are still stored.
    if (state.sdkLibrary.loaded())
        state.sdkLibrary.gameLogin(sdkLoggedIn, onLoginFailure);
}

void gameLogout()
{
    AdapterState& state = adapterState();
    if (state.sdkLibrary.loaded())
        state.sdkLibrary.logout();
}

void gamePay(const PayArguments& pay)
{
    // The role level comes from the latest gameSubmitInfo, or is empty if there has been none.
    CoreSDK().pay(pay.payText8, pay.account, pay.productName, pay.payText1, pay.payText10, pay.payText7,
                  pay.extend, pay.roleId, pay.roleName, adapterState().lastRoleLevel, pay.serverId,
                  pay.serverName, [pay](payBean bean) { channelPaid(bean, pay); });
}

// For example, game type 3 maps to SUBMIT_LEVEL_UP (1), and 0 or 4 maps to -1.
int channelReportType(int gameType)
{
    switch (gameType) {
    case 1:
        return SUBMIT_CREATE_ROLE;
    case 2:
        return SUBMIT_ENTER_GAME;
    case 3:
        return SUBMIT_LEVEL_UP;
    default:
        return -1;
    }
}

void gameSubmitInfo(const RoleArguments& role)
{
    AdapterState& state = adapterState();
    // The level is recorded even for unmapped types, for later payments.
    state.lastRoleLevel = role.roleLevel;
    const int channelType = channelReportType(role.type);
    // Only mapped types reach the channel, and its result is ignored.
    if (channelType >= 0)
        CoreSDK().submiInfo(static_cast<enumSubmitTyper>(channelType), role.serverId, role.serverName,
                            role.roleId, role.roleName, role.roleLevel, role.createTime,
                            [](baseBean<baseType>) {});
    if (!state.sdkLibrary.loaded())
        return;
    qDebug("coreSubmit");
    // Every type, mapped or not, goes to the SDK, which reports through the role's callbacks. The
    // copy gives text() mutable strings.
    RoleArguments copy = role;
    state.sdkLibrary.gameSubmit(role.type, text(copy.serverId), text(copy.serverName), text(copy.roleId),
                                text(copy.roleName), text(copy.roleLevel), text(copy.createTime),
                                role.onSuccess, role.onFailure);
}

} // namespace vantrel
