// The signature rule as the SDK applies it, checked against digests computed by hand
// (printf '%s' TEXT | md5sum), and the reading of bodies as a standard form parser reads them.
#include "outside/sdkservice/RequestSigning.h"
#include "outside/sdkservice/FaultModes.h"
#include "outside/sdkservice/SandboxOptions.h"

#include <gtest/gtest.h>

using namespace sandbox;

namespace {

// The fields to sign, the secret, the expected upper-case hex digest, and the body the SDK would
// send.
struct SignCase
{
    const char* name;
    FieldMap fields;
    std::string secret;
    std::string expectedSign;
    std::string expectedBody;
};

} // namespace

TEST(RequestSigning, MatchesHandComputedDigests)
{
    // In every case the body lists fields in the same byte order of names, with sign in its sorted
    // place; in "common fields" sign lands between promote_id and version. Values in the body are
    // percent-encoded, while the signing text uses them raw.
    const std::vector<SignCase> cases = {
        // signing text "secretapp_id12imeiabc"
        {"two fields",
         {{"app_id", "12"}, {"imei", "abc"}},
         "secret",
         "62A0557A35EBA04C022DD529473D46F8",
         "app_id=12&imei=abc&sign=62A0557A35EBA04C022DD529473D46F8"},
        // "k3yapp_id1001bundleIdcom.selkachannelnimbragateway1promote_idversionv4.0.0": capital
        // letters sort by byte, an empty value still contributes its name, gateway signs as "1".
        {"common fields",
         {{"version", "v4.0.0"},
          {"gateway", "1"},
          {"app_id", "1001"},
          {"bundleId", "com.selka"},
          {"channel", "nimbra"},
          {"promote_id", ""}},
         "k3y",
         "96A0BB71DA7B09411D2CD83E28EBAF91",
         "app_id=1001&bundleId=com.selka&channel=nimbra&gateway=1&promote_id=&"
         "sign=96A0BB71DA7B09411D2CD83E28EBAF91&version=v4.0.0"},
        // "secrole_name勇者&Co=1server_ids1": UTF-8 bytes, '&' and '=' signed as they are and
        // sent percent-encoded.
        {"encoded value",
         {{"role_name", "勇者&Co=1"}, {"server_id", "s1"}},
         "sec",
         "649918CD093697142B0043DF363EDE1A",
         "role_name=%E5%8B%87%E8%80%85%26Co%3D1&server_id=s1&sign=649918CD093697142B0043DF363EDE1A"},
        // "sax+y zb%25#&=": '+', space, '%' and '#' too.
        {"every separator",
         {{"a", "x+y z"}, {"b", "%25#&="}},
         "s",
         "285EB4E0A8F26AF572498C23F1634723",
         "a=x%2By%20z&b=%2525%23%26%3D&sign=285EB4E0A8F26AF572498C23F1634723"},
    };
    for (const SignCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signatureOf(c.fields, c.secret), c.expectedSign);
        EXPECT_EQ(signedBody(c.fields, c.secret), c.expectedBody);
        // Reading the expected body must recompute the same digest and give back exactly the
        // fields that were signed.
        const SignedRequest read = readSignedBody(c.expectedBody, c.secret);
        EXPECT_TRUE(read.signatureOk);
        EXPECT_EQ(read.fields, c.fields);
    }
}

TEST(RequestSigning, RefusesWhatTheSdkWouldNotHaveSigned)
{
    // The "two fields" body from above.
    const std::string good = "app_id=12&imei=abc&sign=62A0557A35EBA04C022DD529473D46F8";
    struct Case
    {
        const char* name;
        std::string body;
        std::string secret;
        bool hasSign;
    };
    // Each change must break the match. The secret differs only in case. An added field with an
    // empty value still signs its name. A lower-case digest fails, so the comparison is on exact
    // text. "a+b" is read as "a b", which no longer matches what was signed. hasSign tells a
    // missing sign apart from a wrong one.
    const std::vector<Case> cases = {
        {"other secret", good, "Secret", true},
        {"value changed", "app_id=13&imei=abc&sign=62A0557A35EBA04C022DD529473D46F8", "secret", true},
        {"field added", "app_id=12&imei=abc&promote_id=&sign=62A0557A35EBA04C022DD529473D46F8", "secret",
         true},
        {"lower-case digest", "app_id=12&imei=abc&sign=62a0557a35eba04c022dd529473d46f8", "secret", true},
        {"a value read with '+' as a space",
         "app_id=12&imei=a+b&sign=" + signatureOf({{"app_id", "12"}, {"imei", "a+b"}}, "secret"), "secret",
         true},
        {"no sign", "app_id=12&imei=abc", "secret", false},
        {"empty body", "", "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignedRequest read = readSignedBody(c.body, c.secret);
        EXPECT_FALSE(read.signatureOk);
        EXPECT_EQ(read.hasSign, c.hasSign);
    }
    // The untouched body passes, so each failure above comes from the one change its case made.
    EXPECT_TRUE(readSignedBody(good, "secret").signatureOk);
}

TEST(RequestSigning, BodiesAreReadAsAStandardFormParserReadsThem)
{
    struct Case
    {
        const char* name;
        std::string body;
        FieldMap fields;
        std::string repeated;
    };
    // A name is decoded like a value, so "role%5Fname" becomes role_name. When "a" comes twice,
    // its first value 1 is kept and the name is reported in repeated.
    const std::vector<Case> cases = {
        {"'+' is a space, %XX a byte (either case), UTF-8 as sent raw or encoded",
         "a=x+y%20z&b=%e5%8b%87%E8%80%85&c=勇者",
         {{"a", "x y z"}, {"b", "勇者"}, {"c", "勇者"}},
         ""},
        {"the first '=' splits; a piece without '=' is a name with an empty value",
         "a=1=2&b&c=",
         {{"a", "1=2"}, {"b", ""}, {"c", ""}},
         ""},
        {"empty pieces are skipped", "&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}, ""},
        {"a '%' without two hex digits stays",
         "a=100%&b=%zz&c=%4",
         {{"a", "100%"}, {"b", "%zz"}, {"c", "%4"}},
         ""},
        {"the order of the fields does not matter", "b=2&a=1", {{"a", "1"}, {"b", "2"}}, ""},
        {"a name is decoded too", "role%5Fname=x", {{"role_name", "x"}}, ""},
        {"a field that comes twice is named, its first value kept",
         "a=1&b=2&a=3",
         {{"a", "1"}, {"b", "2"}},
         "a"},
        {"an unencoded '&' in a value splits it",
         "role_name=x&user_id=1",
         {{"role_name", "x"}, {"user_id", "1"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // None of these bodies carries sign, so hasSign stays false.
        const SignedRequest read = readSignedBody(c.body, "s");
        EXPECT_EQ(read.fields, c.fields);
        EXPECT_EQ(read.repeated, c.repeated);
        EXPECT_FALSE(read.hasSign);
    }
    // Whatever a value holds, the body the SDK writes reads back to it, signature and all.
    const FieldMap tricky = {{"app_id", "1&imei=x"}, {"imei", "a+b %25 #c =d"}, {"role_name", "勇者 Lee#1"}};
    const SignedRequest read = readSignedBody(signedBody(tricky, "s"), "s");
    EXPECT_TRUE(read.signatureOk);
    EXPECT_EQ(read.fields, tricky);
    EXPECT_TRUE(read.repeated.empty());
}

TEST(FaultModes, ParsesEveryMode)
{
    struct Case
    {
        std::string text;
        bool ok;
        Fault::Kind kind;
        int delayMs, status, times;
    };
    // A mode is a kind name, optionally with ":" and a parameter and "*" and a count. Without
    // them, the delay is 0, the status 500 and times -1. Refused are http-error with status 200, a
    // parameter on drop, a count of zero and an unknown kind.
    const std::vector<Case> cases = {
        {"slow:250", true, Fault::Kind::Slow, 250, 500, -1},
        {"nonjson", true, Fault::Kind::NonJson, 0, 500, -1},
        {"http-error:503", true, Fault::Kind::HttpErrorPlain, 0, 503, -1},
        {"http-error-json*2", true, Fault::Kind::HttpErrorJson, 0, 500, 2},
        {"drop*1", true, Fault::Kind::Drop, 0, 500, 1},
        {"reply*1", true, Fault::Kind::Reply, 0, 500, 1},
        {"none", true, Fault::Kind::None, 0, 500, -1},
        {"http-error:200", false, {}, 0, 0, 0},
        {"drop:5", false, {}, 0, 0, 0},
        {"drop*0", false, {}, 0, 0, 0},
        {"explode", false, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto fault = parseFault(c.text);
        ASSERT_EQ(fault.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(fault->kind, c.kind);
        EXPECT_EQ(fault->delayMs, c.delayMs);
        EXPECT_EQ(fault->status, c.status);
        EXPECT_EQ(fault->times, c.times);
    }
    // take returns a path's fault and uses up one of its times. After "drop*1" the first take
    // gives Drop and the next gives None.
    FaultTable table;
    table.set("user/me", *parseFault("drop*1"));
    EXPECT_EQ(table.take("user/me").kind, Fault::Kind::Drop);
    EXPECT_EQ(table.take("user/me").kind, Fault::Kind::None);
}

TEST(SandboxOptions, CommandLine)
{
    const auto parsed = parseSandboxOptions({"--listen", "127.0.0.1:0", "--fault", "oauth2/login=slow:10",
                                             "--account", "alice:pw:13900000000", "--pay-way", "7:Bank"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->port, 0);
    ASSERT_EQ(parsed.options->faults.size(), 1u);
    EXPECT_EQ(parsed.options->faults[0].first, "oauth2/login");
    ASSERT_EQ(parsed.options->seedAccounts.size(), 1u);
    EXPECT_EQ(parsed.options->seedAccounts[0].phone, "13900000000");
    ASSERT_EQ(parsed.options->payWays.size(), 1u);
    EXPECT_EQ(parsed.options->payWays[0].id, 7);

    // Each list is parsed on its own and must be refused; bad[0] names the failing list in the
    // message.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--listen", "8443"},
                                                                                     {"--cert", "a.pem"},
                                                                                     {"--fault", "x=boom"},
                                                                                     {"--app-secret"},
                                                                                     {"--frobnicate", "1"}})
        EXPECT_FALSE(parseSandboxOptions(bad).options) << bad[0];
}
