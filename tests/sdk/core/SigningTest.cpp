// The form body and signature the service checks. Expected digests were computed outside the SDK
// (MD5 of the signing text spelled out in each row).
#include "sdk/core/HttpUtils.h"

#include <gtest/gtest.h>

using sdk::HttpUtils;

namespace {

// One vector: a label, the parameters, the secret and the exact body expected on the wire.
struct SigningCase
{
    const char* what;
    QVariantMap params;
    QString secret;
    QString expectedBody;
};

} // namespace

// The signature is the upper-case hex MD5 of the secret followed by each name and raw value in
// code-unit order. The body sends the same fields percent-encoded, with sign in its sorted place.
// The expected bodies pin both order and encoding.
TEST(SignedBody, MatchesIndependentlyComputedVectors)
{
    // An incoming sign is overwritten, not duplicated, and integers become decimal text. A null
    // value gives an empty field, and non-ASCII text is signed as UTF-8 bytes. '~' goes out as it
    // is, while '&', '=', '+', '%', '#' and spaces are encoded.
    const std::vector<SigningCase> cases{
        {"shape of the example: secret + app_id12imeiabc",
         {{"app_id", "12"}, {"imei", "abc"}},
         "s3cret",
         "app_id=12&imei=abc&sign=F0D038427DB41AA70C76031E6C7F2851"},
        {"a sign field is signed like any other, then replaced by the computed one",
         {{"a", "1"}, {"sign", "old"}, {"z", "2"}},
         "k",
         "a=1&sign=9447D77238FD7C69B12D7D8A73D24EFB&z=2"},
        {"'&' and '=' in a value are signed as they are and sent percent-encoded",
         {{"name", "a&b=c"}, {"x", "y"}},
         "k",
         "name=a%26b%3Dc&sign=C9623FF747AA9AB694AAAF7409673534&x=y"},
        {"'+', '%', '#' and spaces: %2B, %25, %23 and %20; unreserved '~' stays",
         {{"role_name", "x&user_id=1"}, {"newpwd", "a+b"}, {"extra", "100% #1 a~b"}},
         "k",
         "extra=100%25%20%231%20a~b&newpwd=a%2Bb&role_name=x%26user_id%3D1&sign="
         "A7FEDE3B5AF2B78912DC4B7727978598"},
        {"an integer value signs and sends in decimal",
         {{"gateway", 1}, {"app_id", "7"}},
         "k",
         "app_id=7&gateway=1&sign=0363CFB6AAD570BD9F057FF4111F3D37"},
        {"names in code-unit order: upper case first, sign in its sorted place",
         {{"user_id", "5"}, {"bundleId", "b"}, {"server_id", "9"}, {"app_id", "a"}, {"Zeta", "z"}},
         "k",
         "Zeta=z&app_id=a&bundleId=b&server_id=9&sign=E2128DBE205B92DF5EBD6A957E8A383F&user_id=5"},
        {"UTF-8 bytes are signed, and sent as %XX",
         {{"role_name", QString::fromUtf8("勇者")}},
         "k",
         "role_name=%E5%8B%87%E8%80%85&sign=75B8A18058375DE657BC491695DADA76"},
        {"a field without value, no secret",
         {{"app_id", QVariant()}},
         "",
         "app_id=&sign=F382ADFE6C68D1AE672AAB6B874274D1"},
    };
    for (const SigningCase& c : cases) {
        // Only body is checked here; maskedBody is covered by the next tests.
        const HttpUtils::SignedBody body = HttpUtils::buildSignedBody(c.params, c.secret);
        EXPECT_EQ(QString::fromUtf8(body.body), c.expectedBody) << c.what;
    }
}

// The wire body keeps every value as given. maskedBody is a copy for logs with the same fields in
// the same order.
TEST(SignedBody, LogCopyMasksSecretsAndPersonalDataButKeepsTheRest)
{
    const QVariantMap params{{"username", "alice"},
                             {"password", "5F9706BFAF87B74CDA08AE7B830DC6D0"},
                             {"access_token", "tok-123"},
                             {"newpwd", "n1"},
                             {"newpwd2", "n2"},
                             {"identity", "11010519491231002X"},
                             {"name", QString::fromUtf8("张三")},
                             {"phone", "13912345678"},
                             {"email", "ann@example.com"},
                             {"verify_code", "654321"},
                             {"code", "123456"},
                             {"server_name", QString::fromUtf8("一区 晨光")}};
    const HttpUtils::SignedBody body = HttpUtils::buildSignedBody(params, "k");
    const QString wire = QString::fromUtf8(body.body);
    // Secrets are still sent unmasked; masking touches only the log copy.
    EXPECT_TRUE(wire.contains("paohzewy=2G2HKH9F6JC416C09G9603HQY799SM32"));
    EXPECT_TRUE(wire.contains("&phone=13912345678&"));
    // The hidden fragments include percent-encoded text, because maskedBody holds the encoded
    // body. They also include partial matches, such as the first seven phone digits and each part
    // of the e-mail address.
    for (const char* hidden :
         {"5F9706BFAF87B74CDA08AE7B830DC6D0", "tok-123", "=n1", "=n2", "11010519491231002X", "张三",
          "%E5%BC%A0%E4%B8%89", "1391234", "ann", "example", "654321", "123456"})
        EXPECT_FALSE(body.maskedBody.contains(QString::fromUtf8(hidden))) << hidden;
    // A phone keeps its last four digits; the rest is as on the wire.
    EXPECT_TRUE(body.maskedBody.contains("&phone=******5678&")) << body.maskedBody.toStdString();
    EXPECT_TRUE(body.maskedBody.contains("username=alice"));
    // Unmasked values stay percent-encoded exactly as on the wire.
    EXPECT_TRUE(body.maskedBody.contains("server_name=%E4%B8%80%E5%8C%BA%20%E6%99%A8%E5%85%89&"));
    // The same fields in the same order; only masked values differ, and the signature, which
    // would give them back.
    EXPECT_EQ(body.maskedBody.count('&'), wire.count('&'));
    EXPECT_TRUE(body.maskedBody.contains("&sign=******&")) << body.maskedBody.toStdString();
}

// The signature is the MD5 of the secret (shipped with the game) and of every real value: beside a
// masked value it is a way back to that value, found by trying the candidates.
TEST(SignedBody, LogCopyKeepsTheSignatureOnlyWhenNothingIsMasked)
{
    // A parameter set and whether anything in it gets masked.
    struct Case
    {
        const char* what;
        QVariantMap params;
        bool masked;
    };
    // Masking is set off by a secret name, by a phone under its own name, or by a phone shape
    // inside another value. Only a set with nothing to hide keeps its real signature.
    const std::vector<Case> cases{
        {"an SMS code request: the phone's hidden digits",
         {{"app_id", "1001"},
          {"imei", "d41d8cd98f00b204e9800998ecf8427e"},
          {"phone", "13912345678"},
          {"sms_type", "phone_login"}},
         true},
        {"a login: the password's digest", {{"username", "alice"}, {"password", "5F4DCC3B"}}, true},
        {"a phone inside a role name", {{"role_name", "m13912345678"}, {"server_id", "7"}}, true},
        {"a role report: nothing to hide", {{"role_name", "Lee"}, {"server_id", "7"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpUtils::SignedBody body = HttpUtils::buildSignedBody(c.params, "game-secret");
        // The 32-character digest is cut from the wire body right after "sign=".
        const QString sign = QString::fromUtf8(body.body).section("sign=", 1).left(32);
        ASSERT_EQ(sign.size(), 32);
        // The real signature appears in the log copy exactly when no value was masked.
        EXPECT_EQ(body.maskedBody.contains(sign), !c.masked) << body.maskedBody.toStdString();
        EXPECT_EQ(body.maskedBody.contains("sign=******"), c.masked) << body.maskedBody.toStdString();
    }
}
