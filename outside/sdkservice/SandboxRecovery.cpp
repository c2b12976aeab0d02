// Password recovery: codes by SMS or e-mail, and the new password.
#include "outside/sdkservice/SandboxServiceImpl.h"

#include "outside/sdkservice/RequestSigning.h"
#include "outside/sdkservice/SandboxLog.h"
#include "outside/sdkservice/SandboxValidators.h"

namespace sandbox {

void SandboxService::Impl::defineRecoveryEndpoints()
{
    // Only type "3" is accepted, and the phone must already belong to an account before a code is
    // sent. The code is filed under "find_pwd", which resetPassword later consumes.
    endpoints["personal/sendSms"] = {
        {"app_id", "phone", "type"}, {}, [this](const FieldMap& f, const httplib::Request&) {
            if (f.at("type") != "3")
                return failReply(QStringLiteral("类型错误"));
            if (!isPhone(f.at("phone")))
                return failReply(QStringLiteral("手机号格式错误"));
            if (!store->userByPhone(f.at("phone")))
                return failReply(QStringLiteral("该手机号未绑定账号"));
            sendCode("SMS", f.at("phone"), "find_pwd");
            return okReply(QStringLiteral("发送成功"));
        }};

    endpoints["personal/sendEmail"] = {
        {"app_id", "email", "type"}, {}, [this](const FieldMap& f, const httplib::Request&) {
            if (f.at("type") != "3")
                return failReply(QStringLiteral("类型错误"));
            if (f.at("email").find('@') == std::string::npos)
                return failReply(QStringLiteral("邮箱格式错误"));
            if (!store->userByEmail(f.at("email")))
                return failReply(QStringLiteral("该邮箱未绑定账号"));
            sendCode("e-mail", f.at("email"), "find_pwd");
            return okReply(QStringLiteral("发送成功"));
        }};

    // Builds the reset handler for phone or e-mail. targetField names the request field holding
    // the address, and it is used for both the code lookup and the account lookup.
    auto resetPassword = [this](const std::string& targetField) {
        return [this, targetField](const FieldMap& f, const httplib::Request&) {
            const std::string& target = f.at(targetField);
            // The checks that need no store come first, so a short or mismatched password fails
            // before consumeCode is reached.
            if (f.at("newpwd").size() < 6)
                return failReply(QStringLiteral("至少输入6位密码"));
            if (f.at("newpwd") != f.at("newpwd2"))
                return failReply(QStringLiteral("两次输入的密码不一致"));
            // A wrong or expired code replies with code 1011 rather than the usual failure code.
            if (!store->consumeCode(target, "find_pwd", f.at("code")))
                return failReply(QStringLiteral("验证码错误或已过期"), 1011);
            const auto user =
                targetField == "phone" ? store->userByPhone(target) : store->userByEmail(target);
            if (!user)
                return failReply(QStringLiteral("账号不存在"));
            // The player typed the new password; logins send its upper-case MD5.
            store->setPassword(user->id, md5UpperHex(f.at("newpwd")));
            log.line("password of " + SandboxLog::maskedValue("username", user->username) + " reset by " +
                     targetField);
            return okReply(QStringLiteral("密码修改成功"));
        };
    };
    endpoints["personal/findPwdForPhone"] = {
        {"phone", "code", "newpwd", "newpwd2"}, {}, resetPassword("phone")};
    endpoints["personal/findPwdForEmail"] = {
        {"email", "code", "newpwd", "newpwd2"}, {}, resetPassword("email")};
}

} // namespace sandbox
