// Accounts: the client configuration, logins (password, phone code, random account), captchas,
// registration, the account page and identity checks.
#include "outside/sdkservice/SandboxServiceImpl.h"

#include "outside/sdkservice/RequestShape.h"
#include "outside/sdkservice/RequestSigning.h"
#include "outside/sdkservice/SandboxImages.h"
#include "outside/sdkservice/SandboxLog.h"
#include "outside/sdkservice/SandboxValidators.h"

#include <QJsonArray>

namespace sandbox {

// user_id is sent here as a decimal string, while user/me sends it as a JSON number.
QJsonObject SandboxService::Impl::loginData(const UserRecord& user, const std::string& token)
{
    return QJsonObject{
        {"user_id", QString::number(user.id)}, {"username", q(user.username)}, {"access_token", q(token)}};
}

// Fills the endpoints table with the account routes. Each entry lists two name sets and a handler;
// the handlers read names of the first set with at() and names of the second only with find().
void SandboxService::Impl::defineAccountEndpoints()
{
    endpoints["internal/config"] = {
        {"app_id", "channel", "imei"}, {}, [this](const FieldMap&, const httplib::Request& req) {
            QJsonArray ways;
            for (const PayWayOption& way : options.payWays)
                ways.append(QJsonObject{{"id", way.id}, {"name", q(way.name)}});
            // ip echoes the caller's remote address, and is_captcha mirrors
            // options.captchaRequired, the same flag that makes oauth2/register demand a captcha.
            const QJsonObject data{{"ip", q(req.remote_addr)},
                                   {"payway_list", ways},
                                   {"devicelogin", 1},
                                   {"register_type", 1},
                                   {"login_type", 1},
                                   {"show_terms", 1},
                                   {"show_real", 1},
                                   {"ball", 0},
                                   {"logo", ""},
                                   {"local_mobile_login", 1},
                                   {"is_captcha", options.captchaRequired ? 1 : 0},
                                   {"is_alert_terms", 1}};
            return okReply(QStringLiteral("获取成功"), data);
        }};

    const std::set<std::string> loginCommon = {"app_id",  "channel",  "imei",
                                               "version", "gamename", "promote_id"};
    // a is taken by value, so each call returns a fresh set and loginCommon stays unchanged for
    // the next route.
    auto plus = [](std::set<std::string> a, std::initializer_list<std::string> b) {
        a.insert(b);
        return a;
    };

    endpoints["oauth2/login"] = {
        plus(loginCommon, {"login_type", "username", "password"}),
        {},
        [this](const FieldMap& f, const httplib::Request&) {
            // Only login_type "1" is accepted; any other value fails before the account lookup.
            if (f.at("login_type") != "1")
                return failReply(QStringLiteral("登录方式错误"));
            // A phone number stands for the account it is bound to: a phone login keeps the phone
            // as the account's name on the player's machine, whatever name the account has.
            auto user = store->userByName(f.at("username"));
            // The phone lookup is only a fallback: if an account's name equals the phone text,
            // that account is used instead of the one bound to the phone.
            if (!user && isPhone(f.at("username")))
                user = store->userByPhone(f.at("username"));
            // An unknown account and a wrong password give the same message and code 1010.
            if (!user || !store->checkPassword(user->id, f.at("password")))
                return failReply(QStringLiteral("账号或密码错误"), 1010);
            return okReply(QStringLiteral("登录成功"),
                           loginData(*user, store->issueToken(user->id, options.tokenLifetimeSec)));
        }};

    endpoints["oauth2/sendMobileVerifyCode"] = {
        {"app_id", "imei", "phone", "sms_type"}, {}, [this](const FieldMap& f, const httplib::Request&) {
            if (f.at("sms_type") != "phone_login")
                return failReply(QStringLiteral("短信类型错误"));
            if (!isPhone(f.at("phone")))
                return failReply(QStringLiteral("手机号格式错误"));
            // The code is filed under the purpose "phone_login", the same purpose
            // mobileVerifyCodeLogin passes to consumeCode.
            sendCode("SMS", f.at("phone"), "phone_login");
            return okReply(QStringLiteral("发送成功"));
        }};

    endpoints["oauth2/mobileVerifyCodeLogin"] = {
        plus(loginCommon, {"phone", "verify_code"}), {}, [this](const FieldMap& f, const httplib::Request&) {
            const std::string& phone = f.at("phone");
            if (!isPhone(phone))
                return failReply(QStringLiteral("手机号格式错误"));
            // The code is checked before any account is looked up or created, so a wrong code
            // never creates an account.
            if (!store->consumeCode(phone, "phone_login", f.at("verify_code")))
                return failReply(QStringLiteral("验证码错误或已过期"), 1011);
            auto user = store->userByPhone(phone);
            if (!user) {
                // A new account takes the phone as its name. If createUser yields no account, "m"
                // followed by the phone is tried, and a second miss fails the request.
                user = store->createUser(phone, {}, phone, {});
                if (!user)
                    user = store->createUser("m" + phone, {}, phone, {});
                if (!user)
                    return failReply(QStringLiteral("无法创建账号"));
                log.line("account " + SandboxLog::maskedValue("username", user->username) +
                         " created by phone login");
            }
            // The SDK keeps this password for the next automatic login and sends it as it is.
            const std::string issued = randomHex(8);
            store->setIssuedPassword(user->id, issued);
            QJsonObject data = loginData(*user, store->issueToken(user->id, options.tokenLifetimeSec));
            data["password"] = q(issued);
            return okReply(QStringLiteral("登录成功"), data);
        }};

    endpoints["oauth2/randomMember"] = {
        {"app_id", "imei", "timestamp"}, {}, [this](const FieldMap& f, const httplib::Request&) {
            if (!allDigits(f.at("timestamp")))
                return failReply(QStringLiteral("timestamp 错误"));
            // Up to five random names, "sbx" plus eight digits, are tried. Each time createUser
            // yields no account, a new name and password are drawn; after five misses the request
            // fails.
            for (int attempt = 0; attempt < 5; ++attempt) {
                const std::string username = "sbx" + randomDigits(8);
                const std::string password = randomHex(4);
                // The store receives the upper-hex MD5 of the password, the same form
                // oauth2/register requires for its password field. The reply carries the plain
                // password.
                if (const auto user = store->createUser(username, md5UpperHex(password), {}, {})) {
                    log.line("random account " + SandboxLog::maskedValue("username", username) + " created");
                    return okReply(QStringLiteral("获取成功"),
                                   QJsonObject{{"username", q(username)},
                                               {"password", q(password)},
                                               {"user_id", QString::number(user->id)}});
                }
            }
            return failReply(QStringLiteral("无法创建账号"));
        }};

    endpoints["user/me"] = {
        {"app_id", "access_token"}, {}, [this](const FieldMap& f, const httplib::Request&) {
            const auto user = userOfToken(f);
            // A missing or unknown token gives code 401 with a message to log in again.
            if (!user)
                return failReply(QStringLiteral("登录已失效，请重新登录"), 401);
            return okReply(QStringLiteral("获取成功"),
                           QJsonObject{{"user_id", double(user->id)},
                                       {"username", q(user->username)},
                                       {"phone", q(maskMiddle(user->phone, 3, 4))},
                                       {"real_name_verified", user->verified}});
        }};

    endpoints["oauth2/getCodeImage"] = {
        {"app_id", "uuid"}, {}, [this](const FieldMap& f, const httplib::Request&) {
            const std::string& uuid = f.at("uuid");
            // The uuid must be 1 to 64 bytes. It keys the captcha that oauth2/register later
            // consumes with the same uuid.
            if (uuid.empty() || uuid.size() > 64)
                return failReply(QStringLiteral("uuid 错误"));
            const std::string answer = randomDigits(4);
            // The answer is four random digits stored with 600 as saveCaptcha's third argument.
            // The image is drawn from the same answer and sent as a base64 PNG data URI.
            store->saveCaptcha(uuid, answer, 600);
            const std::string png = captchaPng(answer);
            return okReply(
                QStringLiteral("获取成功"),
                QJsonObject{{"image", q("data:image/png;base64," + base64(png))}, {"uuid", q(uuid)}});
        }};

    endpoints["oauth2/register"] = {
        {"app_id", "channel", "imei", "gamename", "promote_id", "username", "password", "is_fast",
         "register_type"},
        {"catpcha", "uuid"},
        [this](const FieldMap& f, const httplib::Request&) {
            // Only the normal registration form is accepted: is_fast must be "0" and register_type
            // "1".
            if (f.at("is_fast") != "0" || f.at("register_type") != "1")
                return failReply(QStringLiteral("注册方式错误"));
            if (!isUsername(f.at("username")))
                return failReply(QStringLiteral("用户名须为4-20位字母、数字或下划线"));
            // The password arrives as an upper-hex digest and is passed to createUser as it is.
            if (!isUpperHexDigest(f.at("password")))
                return failReply(QStringLiteral("密码格式错误"));
            const auto captcha = f.find("catpcha");
            const auto uuid = f.find("uuid");
            // Sending either captcha field forces the check even when captchas are off, so a lone
            // uuid or catpcha fails with 1012.
            const bool captchaGiven = captcha != f.end() || uuid != f.end();
            if (options.captchaRequired || captchaGiven) {
                if (captcha == f.end() || uuid == f.end() ||
                    !store->consumeCaptcha(uuid->second, captcha->second))
                    return failReply(QStringLiteral("验证码错误"), 1012);
            }
            const auto user = store->createUser(f.at("username"), f.at("password"), {}, {});
            // When createUser yields no account, the reply says the name exists, with code 1013.
            if (!user)
                return failReply(QStringLiteral("用户名已存在"), 1013);
            log.line("account " + SandboxLog::maskedValue("username", user->username) + " registered");
            return okReply(QStringLiteral("注册成功"), QJsonObject{{"user_id", QString::number(user->id)},
                                                                   {"username", q(user->username)}});
        }};

    endpoints["user/identity"] = {{"app_id", "identity", "name", "access_token"},
                                  {},
                                  [this](const FieldMap& f, const httplib::Request&) {
                                      const auto user = userOfToken(f);
                                      if (!user)
                                          return failReply(QStringLiteral("登录已失效，请重新登录"), 401);
                                      // The name must be 1 to 60 bytes. std::string counts bytes,
                                      // so a name of three-byte UTF-8 characters may have at most
                                      // 20 of them.
                                      if (f.at("name").empty() || f.at("name").size() > 60)
                                          return failReply(QStringLiteral("姓名错误"));
                                      if (!isIdentityNumber(f.at("identity")))
                                          return failReply(QStringLiteral("身份证号码错误"));
                                      // Only the identity number as masked by maskMiddle with 6
                                      // and 4 reaches the store; the full number is not passed on.
                                      store->setIdentity(user->id, f.at("name"),
                                                         maskMiddle(f.at("identity"), 6, 4));
                                      return okReply(QStringLiteral("认证成功"));
                                  }};
}

} // namespace sandbox
