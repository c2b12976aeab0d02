// No password, new password, access token or personal datum (identity number, legal name, phone,
// e-mail address, verification code) reaches a log, whatever shape the text has.
#include "sdk/core/LogMasking.h"

#include <gtest/gtest.h>

using namespace sdk;

// Each case runs one text through maskedText and checks only substrings. Every listed secret must
// be absent and every kept fragment present, so the cases fix what disappears without pinning the
// exact mask or member order.
TEST(LogMasking, SecretValuesAreMaskedInEveryShape)
{
    // One input shape: a label printed on failure, the raw text, fragments that must vanish and
    // fragments that must survive.
    struct Case
    {
        const char* what;
        QString text;
        std::vector<const char*> secrets;
        std::vector<const char*> kept;
    };
    // Shapes covered are nested JSON, percent-encoded form bodies, JSON cut off mid-value, an
    // escaped quote inside a value and plain text. A numeric "code" survives while a text "code"
    // is masked, and a phone keeps its last four digits in both form and JSON text, e.g.
    // 13912345678 becomes ******5678.
    const std::vector<Case> cases{
        {"JSON reply, nested",
         R"({"success":true,"data":{"access_token":"AT-1","password":"PW-1","user_id":9,"list":[{"newpwd":"N-1"}]}})",
         {"AT-1", "PW-1", "N-1"},
         {"\"user_id\":9", "\"success\":true"}},
        {"form body with encoded values",
         "app_id=1&newpwd=a%26b&newpwd2=c%3Dd&sign=ABC&username=u",
         {"a%26b", "c%3Dd"},
         {"app_id=1", "sign=ABC", "username=u"}},
        {"form body with personal data",
         "code=123456&email=ann%40example.com&identity=11010519491231002X&name=%E5%BC%A0%E4%B8%89&"
         "phone=13912345678&username=13912345678&verify_code=654321",
         {"123456", "ann", "11010519491231002X", "%E5%BC%A0", "1391234", "654321"},
         {"phone=******5678&", "username=******5678&"}},
        {"JSON reply with personal data; the envelope's numeric code stays",
         R"({"code":200,"data":{"username":"13912345678","phone":"139****5678","real_name":"张三","email":"a@b.c",)"
         R"("list":[{"identity":"11010519491231002X","code":"123456"}]}})",
         {"1391234", "张三", "a@b.c", "11010519491231002X", "123456"},
         {"\"code\":200", "\"username\":\"******5678\"", "\"phone\":\"******5678\""}},
        {"cut-off JSON with personal data",
         R"({"code":201,"phone":"13912345678","name":"张三","code":"654321)",
         {"1391234", "张三", "654321"},
         {"\"code\":201", "\"phone\":\"******5678\""}},
        {"a user name with letters stays", R"({"username":"player01"})", {}, {"player01"}},
        {"cut-off JSON",
         R"({"msg":"x","access_token":"AT-2","password":"PW-2)",
         {"AT-2", "PW-2"},
         {"\"msg\":\"x\""}},
        {"JSON member with escaped quote", R"({"password":"p\"w","x":1)", {"p\\\"w"}, {"\"x\":1"}},
        {"nothing secret", "plain error page", {}, {"plain error page"}},
    };
    // Failure messages print the label and the whole masked text, so a missed secret can be seen
    // in context.
    for (const Case& c : cases) {
        // maskedText is called once per case; both loops test the same result.
        const QString masked = maskedText(c.text);
        for (const char* secret : c.secrets)
            EXPECT_FALSE(masked.contains(QString::fromUtf8(secret)))
                << c.what << ": " << masked.toStdString();
        for (const char* kept : c.kept)
            EXPECT_TRUE(masked.contains(QString::fromUtf8(kept))) << c.what << ": " << masked.toStdString();
    }
}

// maskedFields works on a name-to-value map rather than on text. It keeps every key, replaces
// secret and personal values by kLogMask, shortens a phone to kLogMask plus its last four digits,
// and leaves other values untouched.
TEST(LogMasking, ParameterMapKeepsNamesAndOtherValues)
{
    const QVariantMap masked = maskedFields({{"password", "P"},
                                             {"access_token", "T"},
                                             {"newpwd2", "N"},
                                             {"identity", "11010519491231002X"},
                                             {"name", QString::fromUtf8("张三")},
                                             {"email", "a@b.c"},
                                             {"verify_code", "654321"},
                                             {"phone", "13912345678"},
                                             {"username", "u"},
                                             {"gateway", 1}});
    // Each of these seven names gets exactly kLogMask, with nothing of the original left.
    for (const char* name :
         {"password", "access_token", "newpwd2", "identity", "name", "email", "verify_code"})
        EXPECT_EQ(masked.value(name).toString(), kLogMask) << name;
    // 13912345678 keeps 5678, so the expected value is the mask followed by those four digits.
    EXPECT_EQ(masked.value("phone").toString(), kLogMask + "5678");
    // A user name not shaped like a phone keeps its value.
    EXPECT_EQ(masked.value("username").toString(), "u");
    // gateway holds an int and is read back with toInt, so this non-secret value keeps its type.
    EXPECT_EQ(masked.value("gateway").toInt(), 1);
}

// The names the service and its relatives give personal data, and personal data by its shape under
// any other name (a user name a phone login made of the phone, a service message).
TEST(LogMasking, PersonalDataIsFoundByEveryNameAndByItsShape)
{
    // One value under one member name, with the exact text expected after masking.
    struct Case
    {
        const char* name;
        const char* value;
        const char* shown;
    };
    // The first rows mask by name or by a phone, identity or e-mail shape inside a longer value; a
    // "+86" prefix goes into the mask too. The rows after the inner comment must come back
    // unchanged, e.g. a ten-digit user_id or a 32-character imei holding an eleven-digit run.
    const std::vector<Case> cases{
        {"id_card", "11010519491231002X", "******"},
        {"idCard", "11010519491231002X", "******"},
        {"realname", "张三", "******"},
        {"true_name", "张三", "******"},
        {"mobile_phone", "13912345678", "******5678"},
        {"mobilePhone", "13912345678", "******5678"},
        {"username", "m13912345678", "m******5678"},
        {"username", "13912345678_2", "******5678_2"},
        {"username", "+8613912345678", "******5678"},
        {"role_name", "剑客13912345678", "剑客******5678"},
        {"msg", "验证码已发送至13912345678", "验证码已发送至******5678"},
        {"msg", "身份证11010519491231002X已绑定", "身份证******已绑定"},
        {"msg", "已发送至ann.lee@example.com.cn", "已发送至******"},
        {"extra", "call +447911123456 now", "call ******3456 now"},
        // Not personal: runs of digits of other lengths, order numbers, the SDK's own values.
        {"order_id", "SBX17661234561234567", "SBX17661234561234567"},
        {"user_id", "1391234567", "1391234567"},
        {"username", "player01", "player01"},
        {"timestamp", "1766000000000", "1766000000000"},
        {"imei", "a13912345678b0c0d0e0f0a0b0c0d0e0", "a13912345678b0c0d0e0f0a0b0c0d0e0"},
        {"gamename", "Selka", "Selka"},
    };
    // Each row goes through both entry points, maskedValue and a one-member maskedFields, and both
    // must give the same text.
    for (const Case& c : cases) {
        EXPECT_EQ(maskedValue(c.name, QString::fromUtf8(c.value)), QString::fromUtf8(c.shown))
            << c.name << " " << c.value;
        EXPECT_EQ(maskedFields({{c.name, QString::fromUtf8(c.value)}}).value(c.name).toString(),
                  QString::fromUtf8(c.shown))
            << c.name << " " << c.value;
    }

    // A reply as a relative of the service words it, whole and cut off.
    const QString reply = QString::fromUtf8(
        R"({"code":200,"msg":"ok","data":{"id_card":"11010519491231002X","realname":"张三",)"
        R"("mobile_phone":13912345678,"username":"m13912345678","list":["13912345678"]}})");
    // The masked whole reply comes back with members sorted by name, both at the top and inside
    // data. The numeric mobile_phone is turned into a masked string.
    EXPECT_EQ(maskedText(reply),
              QString::fromUtf8(R"({"code":200,"data":{"id_card":"******","list":["******5678"],)"
                                R"("mobile_phone":"******5678","realname":"******","username":)"
                                R"("m******5678"},"msg":"ok"})"));
    // The cut falls just before the "st": of "list", so the text ends inside data and no longer
    // parses as JSON.
    const QString cutOff = reply.left(reply.indexOf("st\":"));
    // Unlike the whole reply, the cut text keeps its original member order and the trailing
    // fragment, while each value is still masked.
    EXPECT_EQ(maskedText(cutOff),
              QString::fromUtf8(R"({"code":200,"msg":"ok","data":{"id_card":"******","realname":"******",)"
                                R"("mobile_phone":"******5678","username":"m******5678","li)"));
}
