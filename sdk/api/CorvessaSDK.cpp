// The C boundary: texts in and out as UTF-8, null pointers as empty texts, no exception across.
#include "sdk/api/corvessaSDK2.h"

#include "sdk/api/SdkApi.h"

#include <QBoxLayout>
#include <QDebug>
#include <QWidget>

#include <exception>

namespace {

// A null pointer becomes an empty QString, so each text argument is passed on without a check.
QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

sdk::TextCallback forward(CorvessaTextCallback callback)
{
    // The C callback is captured by value; when it is null the returned function does nothing, so
    // SDK code may call it freely.
    return [callback](const QString& message) {
        if (!callback)
            return;
        // A NUL (which a service message may carry as \u0000) would end the game's text there;
        // it reaches the game as U+FFFD, as other characters that cannot be shown do.
        QString text = message;
        // For example, the characters a, NUL, b reach the game as a, U+FFFD, b rather than as just
        // "a".
        text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
        QByteArray bytes = text.toUtf8();
        // The bytes live only until the callback returns, so the game has to copy any text it
        // keeps.
        callback(bytes.data());
    };
}

// Each export runs its body through this, so a C++ exception ends as a logged warning naming the
// export and never crosses into the game's C code.
template <typename Body> void guarded(const char* what, Body body) noexcept
{
    try {
        body();
    } catch (const std::exception& error) {
        qWarning() << what << "failed:" << error.what();
    } catch (...) {
        qWarning() << what << "failed";
    }
}

} // namespace

CorvessaSDK::CorvessaSDK() = default;
CorvessaSDK& CorvessaSDK::operator=(const CorvessaSDK&) = default;
CorvessaSDK& CorvessaSDK::operator=(CorvessaSDK&&) noexcept = default;

// The last text parameter is accepted and dropped.
void CorvessaSDK::setSDKParameters(CorvessaWindowHandle gameWindow, void* hostWidget, void* hostLayout,
                                   char* appId, char* appSecret, char* bundleId, char* gameName,
                                   char* policyUrl, char* agreementUrl, char*)
{
    guarded("setSDKParameters", [&] {
        // The game window travels as an integer, and the host widget and layout are cast back to
        // Qt types unchecked, so callers pass a QWidget and a QBoxLayout, or null.
        sdk::setSdkParameters(reinterpret_cast<quintptr>(gameWindow), static_cast<QWidget*>(hostWidget),
                              static_cast<QBoxLayout*>(hostLayout), text(appId), text(appSecret),
                              text(bundleId), text(gameName), text(policyUrl), text(agreementUrl));
    });
}

void CorvessaSDK::initSDK(CorvessaTextCallback onSuccess, CorvessaTextCallback onFailure)
{
    guarded("initSDK", [&] { sdk::initSdk(forward(onSuccess), forward(onFailure)); });
}

// The second callback is dropped; onLogin replaces the callback of any earlier gameLogin.
void CorvessaSDK::gameLogin(CorvessaTextCallback onLogin, CorvessaTextCallback)
{
    guarded("gameLogin", [&] { sdk::gameLogin(forward(onLogin)); });
}

void CorvessaSDK::gamePay(char* productId, char* serverId, char* serverName, char* roleId, char* roleName,
                          char* productName, char* extra, char* appOrderId, char* account, char* extend,
                          CorvessaTextCallback onPayResult)
{
    guarded("gamePay", [&] {
        // Fields go into PayRequest in parameter order, each null one as empty text.
        const sdk::PayRequest request{text(productId), text(serverId),    text(serverName), text(roleId),
                                      text(roleName),  text(productName), text(extra),      text(appOrderId),
                                      text(account),   text(extend)};
        sdk::gamePay(request, forward(onPayResult));
    });
}

void CorvessaSDK::gameSubmit(int type, char* serverId, char* serverName, char* roleId, char* roleName,
                             char* roleLevel, char* createTime, CorvessaTextCallback onSuccess,
                             CorvessaTextCallback onFailure)
{
    guarded("gameSubmit", [&] {
        // The SDK's success reports no text, so the game's success callback gets an empty string.
        const sdk::TextCallback success = forward(onSuccess);
        sdk::gameSubmit(
            type, text(serverId), text(serverName), text(roleId), text(roleName), text(roleLevel),
            text(createTime), [success] { success(QString()); }, forward(onFailure));
    });
}

void CorvessaSDK::logout()
{
    guarded("logout", [] { sdk::logout(); });
}

// The fourth text is ignored; the other three are stored in the SDK context as given.
void CorvessaSDK::setVuRoUserInfo(char* jhAppId, char* packageId, char* channelUserId, char*)
{
    guarded("setVuRoUserInfo",
            [&] { sdk::setVuRoUserInfo(text(jhAppId), text(packageId), text(channelUserId)); });
}

void CorvessaSDK::verifyId()
{
    guarded("verifyId", [] { sdk::verifyId(); });
}

extern "C" {

// The C entries call the same static members, so C and C++ callers get the same conversion and
// guarding.
void setSDKParameters(CorvessaWindowHandle gameWindow, void* hostWidget, void* hostLayout, char* appId,
                      char* appSecret, char* bundleId, char* gameName, char* policyUrl, char* agreementUrl,
                      char* ignoredText)
{
    CorvessaSDK::setSDKParameters(gameWindow, hostWidget, hostLayout, appId, appSecret, bundleId, gameName,
                                  policyUrl, agreementUrl, ignoredText);
}

void initSDK(CorvessaTextCallback onSuccess, CorvessaTextCallback onFailure)
{
    CorvessaSDK::initSDK(onSuccess, onFailure);
}

void gameLogin(CorvessaTextCallback onLogin, CorvessaTextCallback secondCallback)
{
    CorvessaSDK::gameLogin(onLogin, secondCallback);
}

void gamePay(char* productId, char* serverId, char* serverName, char* roleId, char* roleName,
             char* productName, char* extra, char* appOrderId, char* account, char* extend,
             CorvessaTextCallback onPayResult)
{
    CorvessaSDK::gamePay(productId, serverId, serverName, roleId, roleName, productName, extra, appOrderId,
                         account, extend, onPayResult);
}

void gameSubmit(int type, char* serverId, char* serverName, char* roleId, char* roleName, char* roleLevel,
                char* createTime, CorvessaTextCallback onSuccess, CorvessaTextCallback onFailure)
{
    // Only the C entry remembers the role for the user centre, and it does so even when the
    // report itself fails.
    guarded("gameSubmit",
            [&] { sdk::recordRole(text(serverId), text(serverName), text(roleId), text(roleName)); });
    // The role is stored first, in its own guard, so a failing recordRole is only logged and the
    // report still goes ahead.
    CorvessaSDK::gameSubmit(type, serverId, serverName, roleId, roleName, roleLevel, createTime, onSuccess,
                            onFailure);
}

void logout(void)
{
    CorvessaSDK::logout();
}

void setVuRoUserInfo(char* jhAppId, char* packageId, char* channelUserId, char* ignoredText)
{
    CorvessaSDK::setVuRoUserInfo(jhAppId, packageId, channelUserId, ignoredText);
}

void verifyId(void)
{
    CorvessaSDK::verifyId();
}

} // extern "C"
