#include "sdk/recovery/ForgetPasswordController.h"

#include "sdk/core/HttpUtils.h"

namespace {

// The refusal reaches the callback before the calling method returns, and no request is sent.
void refuse(const ForgetPasswordController::Callback& callback, const QString& message)
{
    sdk::CommonData refused;
    refused.msg = message;
    callback(refused);
}

void post(const QVariantMap& fields, const QString& path, ForgetPasswordController::Callback callback)
{
    // Every reply is read as CommonData and handed on; success is not looked at here.
    sdk::HttpUtils::instance().post(fields, path, [callback = std::move(callback)](const QJsonObject& reply) {
        callback(sdk::CommonData::fromReply(reply));
    });
}

} // namespace

void ForgetPasswordController::sendPhoneCode(const QString& phone, Callback callback)
{
    // Only the length is checked: any eleven characters pass, and an empty phone is refused here
    // with the same message.
    if (phone.size() != 11)
        return refuse(callback, QStringLiteral("请输入正确的手机号！"));
    // Both code requests send "type" as the text "3" with only app_id of the common fields.
    post({{"app_id", sdk::HttpUtils::instance().common("app_id")}, {"phone", phone}, {"type", "3"}},
         "personal/sendSms", std::move(callback));
}

void ForgetPasswordController::sendEmailCode(const QString& email, Callback callback)
{
    if (email.isEmpty())
        return refuse(callback, QStringLiteral("请输入邮箱！"));
    post({{"app_id", sdk::HttpUtils::instance().common("app_id")}, {"email", email}, {"type", "3"}},
         "personal/sendEmail", std::move(callback));
}

void ForgetPasswordController::findPasswordByPhone(const QString& phone, const QString& code,
                                                   const QString& newpwd, const QString& newpwd2,
                                                   Callback callback)
{
    // Only emptiness is checked here, unlike the length check of sendPhoneCode.
    if (phone.isEmpty())
        return refuse(callback, QStringLiteral("请输入手机号！"));
    setPassword("personal/findPwdForPhone", "phone", phone, code, newpwd, newpwd2, std::move(callback));
}

void ForgetPasswordController::findPasswordByEmail(const QString& email, const QString& code,
                                                   const QString& newpwd, const QString& newpwd2,
                                                   Callback callback)
{
    if (email.isEmpty())
        return refuse(callback, QStringLiteral("请输入邮箱！"));
    setPassword("personal/findPwdForEmail", "email", email, code, newpwd, newpwd2, std::move(callback));
}

void ForgetPasswordController::setPassword(const char* path, const char* addressField, const QString& address,
                                           const QString& code, const QString& newpwd, const QString& newpwd2,
                                           Callback callback)
{
    // Checks run in order and stop at the first failure, so a request with no code and no password
    // gets only the code message.
    if (code.isEmpty())
        return refuse(callback, QStringLiteral("请输入验证码！"));
    if (newpwd.isEmpty())
        return refuse(callback, QStringLiteral("请输入密码！"));
    // Compared after newpwd was found non-empty, so an empty pair gets the password message, not
    // the match message; text is compared exactly, with no trimming.
    if (newpwd2 != newpwd)
        return refuse(callback, QStringLiteral("请输入相同的密码！"));
    // No common field: these two requests carry the address, the code and the two passwords only.
    post({{QLatin1String(addressField), address}, {"code", code}, {"newpwd", newpwd}, {"newpwd2", newpwd2}},
         QLatin1String(path), std::move(callback));
}
