/*
 * Posts the registration requests through the shared HttpUtils client. The captcha picture reply
 * goes straight back as ImageData. A successful registration is followed by a login with the same
 * name and typed password, which stores the account, and a failed one reaches the callback
 * unchanged with no login tried.
 */
#include "sdk/login/ReigsterController.h"

#include "sdk/core/HttpUtils.h"

#include <QPointer>

using sdk::CommonData;
using sdk::HttpUtils;

// The LoginController is a child of this controller and is deleted with it, so the reply handler
// reaches it only through a QPointer.
ReigsterController::ReigsterController(QObject* parent) : QObject(parent), m_login(new LoginController(this))
{
}

void ReigsterController::fetchCaptchaImage(const QString& captchaId,
                                           std::function<void(const sdk::ImageData&)> callback)
{
    // Only app_id of the common fields; the same captchaId goes as "uuid" with the registration.
    QVariantMap params = commonRequestFields({"app_id"});
    params.insert("uuid", captchaId);
    HttpUtils::instance().post(
        params, QStringLiteral("oauth2/getCodeImage"),
        [callback](const QJsonObject& reply) { callback(sdk::ImageData::fromReply(reply)); });
}

void ReigsterController::registerAccount(const QString& username, const QString& password,
                                         const QString& captcha, const QString& captchaId,
                                         LoginController::Callback callback)
{
    QVariantMap params = commonRequestFields({"app_id", "channel", "imei", "gamename", "promote_id"});
    params.insert("username", username);
    // Registration sends the digest here, and the login after it gets the plain password with
    // hashPassword true, so both requests carry the same upper-case MD5.
    params.insert("password", passwordDigest(password));
    params.insert("is_fast", 0);
    params.insert("register_type", 1);
    if (!captcha.isEmpty())
        params.insert("catpcha", captcha);
    if (!captchaId.isEmpty())
        params.insert("uuid", captchaId);
    // Captured as a QPointer, so the reply can tell whether the controller was deleted while the
    // request was out.
    QPointer<LoginController> login = m_login;
    HttpUtils::instance().post(params, QStringLiteral("oauth2/register"),
                               [login, username, password, callback](const QJsonObject& reply) {
                                   const CommonData result = CommonData::fromReply(reply);
                                   // On failure the registration result itself is the answer.
                                   if (!result.success) {
                                       callback(result);
                                       return;
                                   }
                                   // The page (and with it this controller) may be gone by now; the login
                                   // needs no state of a controller, so a stand-in does it then and the
                                   // account is still stored.
                                   if (login)
                                       login->login(username, password, callback, true);
                                   else
                                       LoginController().login(username, password, callback, true);
                               });
}
