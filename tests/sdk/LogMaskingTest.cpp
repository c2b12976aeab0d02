// No password, new password or access token reaches a log, whatever shape the text has.
#include "sdk/core/LogMasking.h"

#include <gtest/gtest.h>

using namespace sdk;

TEST(LogMasking, SecretValuesAreMaskedInEveryShape)
{
    struct Case
    {
        const char* what;
        QString text;
        // Texts that must be absent from the masked output.
        std::vector<const char*> secrets;
        // Texts that must still appear unchanged.
        std::vector<const char*> kept;
    };
    const std::vector<Case> cases{
        {"JSON reply, nested",
         R"({"success":true,"data":{"access_token":"AT-1","password":"PW-1","user_id":9,"list":[{"newpwd":"N-1"}]}})",
         {"AT-1", "PW-1", "N-1"},
         {"\"user_id\":9", "\"success\":true"}},
        {"form body with '&' inside a secret value",
         "app_id=1&newpwd=a&b&newpwd2=c=d&sign=ABC&username=u",
         {"newpwd=a", "&b&", "c=d"},
         {"app_id=1", "sign=ABC", "username=u"}},
        {"cut-off JSON",
         R"({"msg":"x","access_token":"AT-2","password":"PW-2)",
         {"AT-2", "PW-2"},
         {"\"msg\":\"x\""}},
        {"JSON member with escaped quote", R"({"password":"p\"w","x":1)", {"p\\\"w"}, {"\"x\":1"}},
        {"nothing secret", "plain error page", {}, {"plain error page"}},
    };
    for (const Case& c : cases) {
        // Every case checks both lists, so over-masking fails as surely as a leaked secret.
        const QString masked = maskedText(c.text);
        for (const char* secret : c.secrets)
            EXPECT_FALSE(masked.contains(QString::fromUtf8(secret)))
                << c.what << ": " << masked.toStdString();
        for (const char* kept : c.kept)
            EXPECT_TRUE(masked.contains(QString::fromUtf8(kept))) << c.what << ": " << masked.toStdString();
    }
}

TEST(LogMasking, ParameterMapKeepsNamesAndOtherValues)
{
    // Only secret-named entries become `kLogMask`; every key stays, and a non-string value such as
    // the integer gateway keeps its type.
    const QVariantMap masked = maskedFields(
        {{"password", "P"}, {"access_token", "T"}, {"newpwd2", "N"}, {"username", "u"}, {"gateway", 1}});
    EXPECT_EQ(masked.value("password").toString(), kLogMask);
    EXPECT_EQ(masked.value("access_token").toString(), kLogMask);
    EXPECT_EQ(masked.value("newpwd2").toString(), kLogMask);
    EXPECT_EQ(masked.value("username").toString(), "u");
    EXPECT_EQ(masked.value("gateway").toInt(), 1);
}
