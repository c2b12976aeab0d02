// The sandbox program as the SDK meets it: over HTTPS from the test CA, signed posts, the replies'
// members, and the fault modes that SDK tests use.
#include "tests/support/SandboxServer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

using Fields = SandboxServer::Fields;

std::string md5Upper(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

std::string str(const QJsonValue& value)
{
    return value.toString().toStdString();
}

class SandboxServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sandbox.start()) << sandbox.error(); }

    // Builds the fields most SDK calls send, then lets `extra` add fields or override defaults by
    // name, so `common({{"imei", "x"}})` replaces the default imei and keeps the other five.
    Fields common(Fields extra) const
    {
        Fields fields = {
            {"app_id", "1001"},    {"channel", "nimbra"}, {"imei", "0123456789abcdef0123456789abcdef"},
            {"version", "v4.0.0"}, {"gamename", "Selka"}, {"promote_id", ""}};
        for (auto& [name, value] : extra)
            fields[name] = value;
        return fields;
    }

    // Posts a password login with `sentPassword` exactly as given; callers choose whether to send
    // the digest or the plain text, which is how the tests show that only the right form logs in.
    QJsonObject login(const std::string& username, const std::string& sentPassword)
    {
        return sandbox.post(
            "oauth2/login",
            common({{"login_type", "1"}, {"username", username}, {"password", sentPassword}}));
    }

    // Logs the account in and returns {user_id, access_token}.
    std::pair<std::string, std::string> loggedIn(const std::string& username, const std::string& password)
    {
        // Uses EXPECT rather than ASSERT because gtest's ASSERT only works in functions returning
        // void; on a failed login the pair holds empty strings and the calling test goes on with
        // them.
        const QJsonObject reply = login(username, md5Upper(password));
        EXPECT_TRUE(reply.value("success").toBool()) << str(reply.value("msg"));
        const QJsonObject data = reply.value("data").toObject();
        return {str(data.value("user_id")), str(data.value("access_token"))};
    }

    // The order body used by the payment tests; `extra` holds '&' and '=' so the stored order can
    // later show the value survived encoding, and `access_token` is sent so the test can check it
    // is not stored.
    Fields orderFields(const std::string& userId, const std::string& token) const
    {
        return {{"app_id", "1001"},
                {"promote_id", ""},
                {"access_token", token},
                {"user_id", userId},
                {"product_name", "60 钻石"},
                {"product_id", "gem60"},
                {"account", "alice"},
                {"app_order_id", "G-1"},
                {"order_type", "order_type"},
                {"app_name", "Selka"},
                {"gamename", "Selka"},
                {"version", "v4.0.0"},
                {"imei", "abc"},
                {"gateway", "1"},
                {"channel", "nimbra"},
                {"platform", "3"},
                {"extra", "x&y=z"},
                {"extend", ""},
                {"server_id", "s1"},
                {"server_name", "一区"},
                {"role_id", "r1"},
                {"role_name", "勇者"}};
    }

    SandboxServer sandbox;
};

TEST_F(SandboxServiceTest, SignatureDecidesBeforeAnythingElse)
{
    // The three fields internal/config needs; the cases below change one thing each about this
    // signed body and expect the listed success flag and msg text.
    const Fields fields = {{"app_id", "1001"}, {"channel", "nimbra"}, {"imei", "abc"}};
    const std::string goodBody = SandboxServer::signedBody(fields, "fixture-secret");
    struct Case
    {
        const char* name;
        std::string body;
        bool success;
        std::string msg;
    };
    // The last two cases are validly signed, so their refusals show the application and field
    // checks run only after the signature passes, and the repeated-field case shows a duplicate
    // appended after signing is refused.
    const std::vector<Case> cases = {
        {"signed with the application secret", goodBody, true, "获取成功"},
        {"signed with another secret", SandboxServer::signedBody(fields, "other-secret"), false, "签名错误"},
        {"value changed after signing",
         SandboxServer::signedBody(fields, "fixture-secret").replace(0, 11, "app_id=1002"), false,
         "签名错误"},
        {"no sign field", "app_id=1001&channel=nimbra&imei=abc", false, "缺少签名"},
        {"a field repeated after signing", goodBody + "&app_id=1001", false,
         "sandbox: repeated field app_id"},
        {"well signed but unknown application",
         SandboxServer::signedBody({{"app_id", "9"}, {"channel", "nimbra"}, {"imei", "abc"}},
                                   "fixture-secret"),
         false, "应用不存在"},
        {"well signed but a field missing",
         SandboxServer::signedBody({{"app_id", "1001"}, {"imei", "abc"}}, "fixture-secret"), false,
         "sandbox: missing field channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = sandbox.postBody("internal/config", c.body);
        EXPECT_EQ(reply.value("success").toBool(), c.success);
        EXPECT_EQ(str(reply.value("msg")), c.msg);
    }
    // Any path prefix before the endpoint name is the deployment's business.
    EXPECT_TRUE(sandbox.postBody("api/v2/internal/config", goodBody).value("success").toBool());

    // A successful config names the loopback address as ip and lists two payment ways, the first
    // with a numeric id.
    const QJsonObject config = sandbox.postBody("internal/config", goodBody).value("data").toObject();
    EXPECT_EQ(str(config.value("ip")), "127.0.0.1");
    const QJsonArray ways = config.value("payway_list").toArray();
    ASSERT_EQ(ways.size(), 2);
    EXPECT_TRUE(ways[0].toObject().value("id").isDouble());
    EXPECT_EQ(str(ways[0].toObject().value("name")), "微信");
}

TEST_F(SandboxServiceTest, RegisterLoginAndCurrentUser)
{
    // A fresh uuid each run keys the captcha, so the answer fetched through the test hook belongs
    // to this request only.
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const QJsonObject captcha = sandbox.post("oauth2/getCodeImage", {{"app_id", "1001"}, {"uuid", uuid}});
    ASSERT_TRUE(captcha.value("success").toBool());
    const std::string image = str(captcha.value("data").toObject().value("image"));
    // The image is a data URL; the picture's base64 text starts 7 characters after the marker, the
    // length of "base64,".
    const size_t marker = image.find("base64,");
    ASSERT_NE(marker, std::string::npos);
    const QImage picture =
        QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(image.substr(marker + 7))));
    EXPECT_EQ(picture.size(), QSize(120, 40));
    const std::string answer = sandbox.captchaAnswer(uuid);
    ASSERT_EQ(answer.size(), 4u);

    // The field name "catpcha" is what the register handler reads here; the password goes as the
    // uppercase MD5 digest, as the SDK sends it.
    const Fields registration = {{"app_id", "1001"},
                                 {"channel", "nimbra"},
                                 {"imei", "abc"},
                                 {"gamename", "Selka"},
                                 {"promote_id", ""},
                                 {"username", "alice_01"},
                                 {"password", md5Upper("secret6")},
                                 {"is_fast", "0"},
                                 {"register_type", "1"},
                                 {"catpcha", answer},
                                 {"uuid", uuid}};
    const QJsonObject registered = sandbox.post("oauth2/register", registration);
    ASSERT_TRUE(registered.value("success").toBool()) << str(registered.value("msg"));
    // The captcha was used up, and the name is taken now.
    EXPECT_FALSE(sandbox.post("oauth2/register", registration).value("success").toBool());

    EXPECT_FALSE(login("alice_01", md5Upper("wrong")).value("success").toBool());
    // Sending "secret6" itself rather than its digest is refused.
    EXPECT_FALSE(login("alice_01", "secret6").value("success").toBool()) << "only the digest logs in";
    const QJsonObject reply = login("alice_01", md5Upper("secret6"));
    ASSERT_TRUE(reply.value("success").toBool());
    const QJsonObject data = reply.value("data").toObject();
    EXPECT_EQ(str(data.value("username")), "alice_01");
    EXPECT_TRUE(data.value("user_id").isString());
    const std::string token = str(data.value("access_token"));
    ASSERT_FALSE(token.empty());

    // user/me returns user_id as a JSON number while login returns it as a string, so the number
    // is turned into a long long and its decimal text compared with the login's value.
    const QJsonObject me = sandbox.post("user/me", {{"app_id", "1001"}, {"access_token", token}});
    ASSERT_TRUE(me.value("success").toBool());
    ASSERT_TRUE(me.value("data").toObject().value("user_id").isDouble());
    EXPECT_EQ(std::to_string(me.value("data").toObject().value("user_id").toVariant().toLongLong()),
              str(data.value("user_id")));
    // Appending one character to the token makes it unknown, so the call is refused.
    EXPECT_FALSE(sandbox.post("user/me", {{"app_id", "1001"}, {"access_token", token + "0"}})
                     .value("success")
                     .toBool());

    // The digest and the token went over the wire; neither may reach the log.
    const std::string log = sandbox.logText();
    EXPECT_EQ(log.find(md5Upper("secret6")), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("fixture-secret"), std::string::npos);
}

TEST_F(SandboxServiceTest, QuickAndPhoneLoginGiveServicePasswords)
{
    // randomMember hands out a username and plain password; logging in with the digest of that
    // password proves the account was really created.
    const QJsonObject random = sandbox.post(
        "oauth2/randomMember", {{"app_id", "1001"}, {"imei", "abc"}, {"timestamp", "1700000000123"}});
    ASSERT_TRUE(random.value("success").toBool());
    const QJsonObject account = random.value("data").toObject();
    EXPECT_TRUE(login(str(account.value("username")), md5Upper(str(account.value("password"))))
                    .value("success")
                    .toBool());

    // The code for this phone is read through the test hook and must be 6 digits.
    const std::string phone = "13912345678";
    ASSERT_TRUE(
        sandbox
            .post("oauth2/sendMobileVerifyCode",
                  {{"app_id", "1001"}, {"imei", "abc"}, {"phone", phone}, {"sms_type", "phone_login"}})
            .value("success")
            .toBool());
    const std::string code = sandbox.lastCode(phone);
    ASSERT_EQ(code.size(), 6u);
    EXPECT_NE(sandbox.logText().find(code), std::string::npos) << "the log is how codes are delivered";

    const Fields phoneLogin = common({{"phone", phone}, {"verify_code", code}});
    // The same phone login sent twice: the first succeeds and the second must fail because the
    // code was consumed.
    const QJsonObject first = sandbox.post("oauth2/mobileVerifyCodeLogin", phoneLogin);
    ASSERT_TRUE(first.value("success").toBool()) << str(first.value("msg"));
    EXPECT_FALSE(sandbox.post("oauth2/mobileVerifyCodeLogin", phoneLogin).value("success").toBool())
        << "one-shot code";
    const QJsonObject data = first.value("data").toObject();
    EXPECT_EQ(str(data.value("username")), phone);
    // The SDK stores this password and later logs in with it as it is (no digest).
    const std::string issued = str(data.value("password"));
    ASSERT_FALSE(issued.empty());
    EXPECT_TRUE(login(phone, issued).value("success").toBool());
    // The issued password is absent from the log, though verification codes are written there.
    EXPECT_EQ(sandbox.logText().find(issued), std::string::npos);
}

TEST_F(SandboxServiceTest, PaymentBecomesPaidWithCode201)
{
    sandbox.addAccount("payer", "payer-pw");
    // The structured binding takes the pair from loggedIn; an empty token would make every order
    // below fail.
    const auto [userId, token] = loggedIn("payer", "payer-pw");

    // Not logged in as the user the order names: refused.
    Fields stranger = orderFields("1", token);
    EXPECT_FALSE(sandbox.post("PayMulti/createOrder", stranger).value("success").toBool());

    const QJsonObject created = sandbox.post("PayMulti/createOrder", orderFields(userId, token));
    ASSERT_TRUE(created.value("success").toBool()) << str(created.value("msg"));
    const std::string orderId = str(created.value("data").toObject().value("order_id"));
    ASSERT_FALSE(orderId.empty());

    // type "9" is refused while type "1" yields a QR code URL.
    EXPECT_FALSE(sandbox.post("pay/QrCodePay", {{"app_id", "1001"}, {"order_id", orderId}, {"type", "9"}})
                     .value("success")
                     .toBool());
    const QJsonObject qr =
        sandbox.post("pay/QrCodePay", {{"app_id", "1001"}, {"order_id", orderId}, {"type", "1"}});
    ASSERT_TRUE(qr.value("success").toBool());
    const std::string url = str(qr.value("data").toObject().value("qrcodeUrl"));
    // rfind with position 0 tests that the URL starts with the sandbox root plus '/', so stripping
    // the root leaves a path the test client can fetch.
    ASSERT_EQ(url.rfind(sandbox.root() + "/", 0), 0u) << url;
    const auto png = sandbox.get(url.substr(sandbox.root().size()));
    ASSERT_EQ(png.status, 200);
    const QImage code = QImage::fromData(QByteArray::fromStdString(png.body));
    // The PNG must decode to a square image; the two pixel checks sample the white border and a
    // dark module.
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(code.width(), code.height());
    EXPECT_EQ(code.pixelColor(0, 0), QColor(Qt::white)) << "quiet zone";
    EXPECT_EQ(code.pixelColor(4 * 8, 4 * 8), QColor(Qt::black)) << "finder pattern corner";

    const Fields check = {{"app_id", "1001"}, {"order_id", orderId}};
    // Before markPaid the check must not report 201; after it, the same check reports success with
    // 201.
    const QJsonObject before = sandbox.post("pay/unifiedCheck", check);
    EXPECT_NE(before.value("code").toInt(), 201);
    ASSERT_TRUE(sandbox.markPaid(orderId));
    const QJsonObject after = sandbox.post("pay/unifiedCheck", check);
    EXPECT_TRUE(after.value("success").toBool());
    EXPECT_EQ(after.value("code").toInt(), 201);

    // The stored order keeps `extra` as "x&y=z", not split at its separators, and leaves out
    // access_token.
    const QJsonObject stored = sandbox.testGet("order", {{"order_id", orderId}});
    EXPECT_EQ(str(stored.value("fields").toObject().value("extra")), "x&y=z");
    EXPECT_FALSE(stored.value("fields").toObject().contains("access_token"));
}

TEST_F(SandboxServiceTest, RoleReportsAnswerWithMesssage)
{
    sandbox.addAccount("hero", "hero-pw");
    const auto [userId, token] = loggedIn("hero", "hero-pw");
    // Every report sends the same role fields plus one time field whose name the caller picks, so
    // the tests can send the wrong one; role_name holds '&' and '=' to test encoding.
    auto report = [&](const std::string& path, const std::string& user, const std::string& timeField) {
        Fields fields = {{"ip", "127.0.0.1"},    {"app_id", "1001"},      {"user_id", user},
                         {"promote_id", ""},     {"gateway", "1"},        {"imei", "abc"},
                         {"gamename", "Selka"},  {"channel", "nimbra"},   {"bundleId", ""},
                         {"server_id", "s1"},    {"server_name", "一区"}, {"role_id", "r9"},
                         {"role_name", "A&B=C"}, {"role_level", "3"},     {timeField, "2024-05-01 08:00:00"}};
        return sandbox.post(path, fields);
    };
    // An empty user_id is refused, and the reason comes in the "messsage" member, spelled as the
    // reply spells it.
    const QJsonObject refused = report("data/login", "", "login_time");
    EXPECT_FALSE(refused.value("success").toBool());
    EXPECT_FALSE(str(refused.value("messsage")).empty());
    EXPECT_FALSE(report("data/login", userId, "create_time").value("success").toBool())
        << "login sends login_time";

    // create_role and level accept create_time, while login needs login_time.
    for (const char* path : {"data/create_role", "data/level"})
        EXPECT_TRUE(report(path, userId, "create_time").value("success").toBool()) << path;
    EXPECT_TRUE(report("data/login", userId, "login_time").value("success").toBool());
    // Only the three accepted reports are stored, in arrival order, so index 2 is the login report
    // and its role_name must read back unchanged.
    const QJsonArray reports = sandbox.testGet("reports").value("reports").toArray();
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(str(reports[2].toObject().value("fields").toObject().value("role_name")), "A&B=C");
}

TEST_F(SandboxServiceTest, PasswordRecoveryAndIdentity)
{
    // The account gets a phone and an email so the email code request below has an address to
    // match.
    sandbox.addAccount("forgetful", "old-pass", "13700000001", "f@sandbox.test");
    ASSERT_TRUE(
        sandbox.post("personal/sendEmail", {{"app_id", "1001"}, {"email", "f@sandbox.test"}, {"type", "3"}})
            .value("success")
            .toBool());
    const std::string code = sandbox.lastCode("f@sandbox.test");
    Fields reset = {
        {"email", "f@sandbox.test"}, {"code", code}, {"newpwd", "new-pass"}, {"newpwd2", "new-pass2"}};
    // newpwd and newpwd2 differ, so the reset is refused; once they match it succeeds, and
    // afterwards the old password no longer logs in.
    EXPECT_FALSE(sandbox.post("personal/findPwdForEmail", reset).value("success").toBool());
    reset["newpwd2"] = "new-pass";
    ASSERT_TRUE(sandbox.post("personal/findPwdForEmail", reset).value("success").toBool());
    EXPECT_FALSE(login("forgetful", md5Upper("old-pass")).value("success").toBool());
    // The new password went over the wire in plain text but must not appear in the log.
    EXPECT_EQ(sandbox.logText().find("new-pass"), std::string::npos);

    // Logs in with the digest of the new password, so the reset took effect in the form login
    // checks.
    const auto [userId, token] = loggedIn("forgetful", "new-pass");
    struct Case
    {
        std::string identity;
        bool ok;
    };
    // The two identity numbers differ only in their last character and only the second is
    // accepted, so the service checks that character, not just length or format.
    for (const Case& c : std::vector<Case>{{"110105194912310021", false}, {"11010519491231002X", true}}) {
        const QJsonObject reply = sandbox.post(
            "user/identity",
            {{"app_id", "1001"}, {"identity", c.identity}, {"name", "张三"}, {"access_token", token}});
        EXPECT_EQ(reply.value("success").toBool(), c.ok) << c.identity;
    }
}

TEST_F(SandboxServiceTest, FaultModes)
{
    // data/active needs only a timestamp; with no fault set it succeeds, which the check after
    // each case relies on.
    const Fields fields = {{"timestamp", "1"}};
    struct Case
    {
        std::string mode;
        int status; // -1: no HTTP reply at all
        bool json;
    };
    const std::vector<Case> cases = {
        {"nonjson", 200, false},
        {"http-error:503", 503, false},
        {"http-error-json:502", 502, true},
        {"drop", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A negative status picks the "transport" message prefix and any other picks "not JSON"; a
        // json mode instead gets a JSON error body the client reads as a refusal.
        ASSERT_TRUE(sandbox.setFault("data/active", c.mode + "*1"));
        const QJsonObject reply = sandbox.post("data/active", fields);
        if (c.json) {
            EXPECT_FALSE(reply.value("success").toBool());
            EXPECT_FALSE(str(reply.value("msg")).empty());
        } else {
            // The test expects code -10 for both a reply that is not JSON and a dropped
            // connection, told apart only by the message prefix.
            EXPECT_EQ(reply.value("code").toInt(), -10);
            EXPECT_EQ(str(reply.value("msg")).rfind(c.status < 0 ? "transport" : "not JSON", 0), 0u)
                << str(reply.value("msg"));
        }
        // *1: the next request is served normally again.
        EXPECT_TRUE(sandbox.post("data/active", fields).value("success").toBool());
    }

    // The slow fault delays one reply by 400 ms without failing it, so the post succeeds and the
    // timer shows at least that much time.
    ASSERT_TRUE(sandbox.setFault("data/active", "slow:400*1"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(sandbox.post("data/active", fields).value("success").toBool());
    EXPECT_GE(timer.elapsed(), 400);

    // Without "*1" the fault stays on, and it works on a picture path as well as an API path.
    ASSERT_TRUE(sandbox.setFault("vqlogin/images/pc_logo.png", "http-error:404"));
    EXPECT_EQ(sandbox.get("/vqlogin/images/pc_logo.png").status, 404);
    // An unknown mode name is refused by setFault, not accepted and ignored.
    EXPECT_FALSE(sandbox.setFault("data/active", "explode"));
}

TEST_F(SandboxServiceTest, PublisherPicturesAndForum)
{
    struct Case
    {
        std::string path;
        QSize size;
    };
    // The /cdn path shows a prefix before vqlogin is ignored for pictures too; the two kinds
    // differ in size, 320 by 50 for logos and 64 by 64 for icons.
    for (const Case& c : std::vector<Case>{{"/vqlogin/images/pc_logo.png", {320, 50}},
                                           {"/vqlogin/images/pc_icon.png", {64, 64}},
                                           {"/cdn/vqlogin/images/2155_logo.png", {320, 50}},
                                           {"/vqlogin/images/2155_icon.png", {64, 64}}}) {
        const auto fetched = sandbox.get(c.path);
        ASSERT_EQ(fetched.status, 200) << c.path;
        EXPECT_EQ(fetched.contentType, "image/png");
        EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(fetched.body)).size(), c.size) << c.path;
    }
    sandbox.addAccount("reader", "reader-pw");
    const auto [userId, token] = loggedIn("reader", "reader-pw");
    // %3C and %3E are URL encoding for '<' and '>', so role_name arrives as "<b>" and must come
    // back escaped as "&lt;b&gt;", while the page must not echo the token.
    const auto page = sandbox.get("/forum?access_token=" + token + "&role_name=%3Cb%3E");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("reader (user id " + userId + ")"), std::string::npos);
    EXPECT_NE(page.body.find("&lt;b&gt;"), std::string::npos);
    EXPECT_EQ(page.body.find(token), std::string::npos);
}

TEST(SandboxDemo, OrderPaysItselfAfterTheDelay)
{
    // A sandbox with "--demo-pay-delay 300"; no account is added before logging in as demo01.
    SandboxServer sandbox({"1001", "fixture-secret", true, true, {"--demo-pay-delay", "300"}});
    ASSERT_TRUE(sandbox.start()) << sandbox.error();
    const QJsonObject reply = sandbox.post("oauth2/login", {{"app_id", "1001"},
                                                            {"channel", "nimbra"},
                                                            {"imei", "a"},
                                                            {"version", "v4.0.0"},
                                                            {"gamename", "g"},
                                                            {"promote_id", ""},
                                                            {"login_type", "1"},
                                                            {"username", "demo01"},
                                                            {"password", md5Upper("demo123")}});
    ASSERT_TRUE(reply.value("success").toBool()) << "demo mode seeds demo01";
    const QJsonObject data = reply.value("data").toObject();
    Fields order = {{"app_id", "1001"},
                    {"promote_id", ""},
                    {"access_token", str(data.value("access_token"))},
                    {"user_id", str(data.value("user_id"))},
                    {"product_name", "p"},
                    {"product_id", "p1"},
                    {"account", "demo01"},
                    {"app_order_id", "1"},
                    {"order_type", "order_type"},
                    {"app_name", "g"},
                    {"gamename", "g"},
                    {"version", "v"},
                    {"imei", "a"},
                    {"gateway", "1"},
                    {"channel", "nimbra"},
                    {"platform", "3"},
                    {"extra", ""},
                    {"extend", ""},
                    {"server_id", "1"},
                    {"server_name", "1"},
                    {"role_id", "1"},
                    {"role_name", "1"}};
    const std::string orderId =
        str(sandbox.post("PayMulti/createOrder", order).value("data").toObject().value("order_id"));
    ASSERT_FALSE(orderId.empty());
    const Fields check = {{"app_id", "1001"}, {"order_id", orderId}};
    // The clock starts with the first QR code, as when a player looks at the payment window.
    ASSERT_TRUE(sandbox.post("pay/QrCodePay", {{"app_id", "1001"}, {"order_id", orderId}, {"type", "2"}})
                    .value("success")
                    .toBool());
    // Right after the QR code the order is not yet paid and the check reports 200.
    EXPECT_EQ(sandbox.post("pay/unifiedCheck", check).value("code").toInt(), 200);
    QElapsedTimer timer;
    timer.start();
    int code = 0;
    // Polls every 100 ms for up to 5 seconds, well past the 300 ms delay, so a slow machine still
    // sees 201 before the loop gives up.
    while (code != 201 && timer.elapsed() < 5000) {
        QThread::msleep(100);
        code = sandbox.post("pay/unifiedCheck", check).value("code").toInt();
    }
    EXPECT_EQ(code, 201);
}

} // namespace
