/*
 * Sends the SDK's login-related requests through the HttpUtils singleton and turns JSON replies
 * into CommonData for the caller's callback. Each request starts from commonRequestFields, filled
 * from HttpUtils' common values. A successful login of any kind stores the session in the SDK
 * context, saves the account locally, then queries "user/me" to set the user id, so the caller
 * hears success only when both replies succeeded. Quick login first asks the service for a made
 * account, then logs it in as a password account; announceLogin closes the login window and runs
 * the loggedIn hook.
 */
#include "sdk/login/LoginController.h"

#include "sdk/core/AccountStore.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QWidget>

using sdk::AccountSession;
using sdk::AccountStore;
using sdk::CommonData;
using sdk::HttpUtils;

namespace {

// A missing or non-string member gives an empty string.
QString stringMember(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}

// After a login reply was accepted: "user/me" sets the user id; the caller hears the outcome of
// that query, so its callback reports success only when both succeeded.
void finishWithCurrentUser(const QString& accessToken, const LoginController::Callback& callback)
{
    // A temporary controller serves: fetchCurrentUser's reply lambda captures only the callback,
    // not the controller.
    LoginController().fetchCurrentUser(accessToken, [callback](const CommonData& result) {
        if (result.success) {
            const QJsonValue id = result.data.value("user_id");
            // A missing or non-numeric user_id is stored as "0".
            sdk::sdkContext().session.user_id =
                QString::number(id.isDouble() ? id.toVariant().toLongLong() : 0);
        }
        callback(result);
    });
}

CommonData commonPart(const AccountSession& session)
{
    // Failures reach the caller with the success flag and message read from the reply.
    return {session.success, session.msg, session.data, session.extra};
}

} // namespace

// Each named field takes its value from HttpUtils' common set: {"app_id", "imei"} gives a
// two-entry map.
QVariantMap commonRequestFields(std::initializer_list<const char*> names)
{
    QVariantMap params;
    for (const char* name : names)
        params.insert(QLatin1String(name), HttpUtils::instance().common(QLatin1String(name)));
    return params;
}

LoginController::LoginController(QObject* parent) : QObject(parent) {}

// success is false when absent; the four data members are read only when "data" is an object, else
// they stay empty.
AccountSession parseLoginReply(const QJsonObject& reply)
{
    AccountSession session;
    session.success = reply.value("success").toBool();
    session.msg = stringMember(reply, "msg");
    const QJsonValue data = reply.value("data");
    if (data.isObject()) {
        const QJsonObject object = data.toObject();
        session.username = stringMember(object, "username");
        session.user_id = stringMember(object, "user_id");
        session.access_token = stringMember(object, "access_token");
        session.password = stringMember(object, "password");
    }
    return session;
}

// Uppercase hex MD5 of the UTF-8 bytes, always 32 characters.
QString passwordDigest(const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

void LoginController::login(const QString& username, const QString& password, Callback callback,
                            bool hashPassword)
{
    QVariantMap params =
        commonRequestFields({"app_id", "channel", "imei", "version", "gamename", "promote_id"});
    params.insert("login_type", 1);
    params.insert("username", username);
    // With hashPassword false the text goes unchanged, as automatic login does for token accounts.
    params.insert("password", hashPassword ? passwordDigest(password) : password);
    HttpUtils::instance().post(params, QStringLiteral("oauth2/login"),
                               [username, password, hashPassword, callback](const QJsonObject& reply) {
                                   const AccountSession session = parseLoginReply(reply);
                                   if (!session.success) {
                                       callback(commonPart(session));
                                       return;
                                   }
                                   // The session is replaced before "user/me", so the context
                                   // holds the new token even if that query fails.
                                   sdk::sdkContext().session = session;
                                   // The plain password is kept, never the digest: the row is sent hashed
                                   // again next time.
                                   if (hashPassword)
                                       AccountStore::savePasswordAccount(username, password);
                                   else
                                       AccountStore::saveTokenAccount(username, password);
                                   finishWithCurrentUser(session.access_token, callback);
                               });
}

void LoginController::phoneLogin(const QString& phone, const QString& verifyCode, Callback callback)
{
    QVariantMap params =
        commonRequestFields({"app_id", "channel", "imei", "version", "gamename", "promote_id"});
    params.insert("phone", phone);
    params.insert("verify_code", verifyCode);
    HttpUtils::instance().post(params, QStringLiteral("oauth2/mobileVerifyCodeLogin"),
                               [phone, callback](const QJsonObject& reply) {
                                   const AccountSession session = parseLoginReply(reply);
                                   if (!session.success) {
                                       callback(commonPart(session));
                                       return;
                                   }
                                   sdk::sdkContext().session = session;
                                   // The phone number is saved as the account name with the
                                   // password from the reply, as a token account.
                                   AccountStore::saveTokenAccount(phone, session.password);
                                   finishWithCurrentUser(session.access_token, callback);
                               });
}

void LoginController::sendPhoneLoginCode(const QString& phone, Callback callback)
{
    QVariantMap params = commonRequestFields({"app_id", "imei"});
    params.insert("phone", phone);
    params.insert("sms_type", QStringLiteral("phone_login"));
    HttpUtils::instance().post(
        params, QStringLiteral("oauth2/sendMobileVerifyCode"),
        [callback](const QJsonObject& reply) { callback(CommonData::fromReply(reply)); });
}

void LoginController::quickLogin(Callback callback)
{
    QVariantMap params = commonRequestFields({"app_id", "imei"});
    // Milliseconds since the epoch, as text.
    params.insert("timestamp", QString::number(QDateTime::currentMSecsSinceEpoch()));
    HttpUtils::instance().post(params, QStringLiteral("oauth2/randomMember"),
                               [callback](const QJsonObject& reply) {
                                   // A failure to make an account ends here; no login is tried.
                                   const AccountSession made = parseLoginReply(reply);
                                   if (!made.success) {
                                       callback(commonPart(made));
                                       return;
                                   }
                                   // The login needs no controller state; a temporary one keeps this
                                   // independent of the window that asked.
                                   LoginController().login(made.username, made.password, callback, true);
                               });
}

void LoginController::fetchCurrentUser(const QString& accessToken, Callback callback)
{
    QVariantMap params = commonRequestFields({"app_id"});
    params.insert("access_token", accessToken);
    HttpUtils::instance().post(params, QStringLiteral("user/me"), [callback](const QJsonObject& reply) {
        callback(CommonData::fromReply(reply));
    });
}

void announceLogin(QWidget* loginWindow, const sdk::LoginHooks& hooks)
{
    // A null window is skipped but the hook still runs, as when the automatic login window is
    // already gone.
    if (loginWindow)
        loginWindow->close();
    if (hooks.loggedIn)
        hooks.loggedIn();
}
