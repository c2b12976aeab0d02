// sdkSettings.ini: what an installation can replace, and what leaves everything as the game set it.
#include "sdk/core/OverrideFile.h"
#include "sdk/core/SdkContext.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

using namespace sdk;

namespace {

// Encodes a JSON text as Base64, the form an override value takes in these cases.
QString base64(const char* json)
{
    return QString::fromLatin1(QByteArray(json).toBase64());
}

// The parameters a game sets itself; every case starts from them so that changes made by an
// override can be compared against them.
QVariantMap gameParameters()
{
    return {{"app_id", "1001"}, {"bundleId", "com.game"}, {"gamename", "Selka"}};
}

} // namespace

// applyOverrideValue returns true only when the value decodes to JSON. Members it does not find
// leave the game's parameters and secret as they were.
TEST(OverrideFile, AppliesMembersItFindsAndReportsWhetherItWasJson)
{
    struct Case
    {
        const char* what;
        QString value;
        bool applied;
        QString appId, bundleId, promoteId, secret;
    };
    // Empty, non-Base64 and Base64-of-non-JSON values return false and change nothing. Any JSON
    // object returns true, even one with no known member. A numeric promoteId becomes decimal text
    // (12 gives "12"), one beyond 64 bits is dropped, and a string one keeps its leading zero.
    const std::vector<Case> cases{
        {"empty value", "", false, "1001", "com.game", "", "game-secret"},
        {"not Base64 JSON", "this is not base64 json", false, "1001", "com.game", "", "game-secret"},
        {"Base64 of something that is not JSON", base64("appId=7"), false, "1001", "com.game", "",
         "game-secret"},
        {"all four members", base64(R"({"appId":"2002","promoteId":"77","bundleId":"b.x","appSecret":"s2"})"),
         true, "2002", "b.x", "77", "s2"},
        {"promoteId as a number is written in decimal", base64(R"({"promoteId":12})"), true, "1001",
         "com.game", "12", "game-secret"},
        {"promoteId as a number beyond 64 bits is left out", base64(R"({"promoteId":1e30})"), true, "1001",
         "com.game", "", "game-secret"},
        {"promoteId as a string stays as it is", base64(R"({"promoteId":"012"})"), true, "1001", "com.game",
         "012", "game-secret"},
        {"JSON without any known member", base64(R"({"other":true})"), true, "1001", "com.game", "",
         "game-secret"},
        {"white space runs collapse before parsing", base64("{\n  \"appSecret\":   \"a  b\"\n}\n"), true,
         "1001", "com.game", "", "a b"},
    };
    for (const Case& c : cases) {
        // Fresh copies are made per case, since applyOverrideValue changes common, secret and
        // deployment in place.
        QVariantMap common = gameParameters();
        QString secret = "game-secret";
        DeploymentOverrides deployment;
        EXPECT_EQ(applyOverrideValue(c.value, common, secret, deployment), c.applied) << c.what;
        EXPECT_EQ(common.value("app_id").toString(), c.appId) << c.what;
        EXPECT_EQ(common.value("bundleId").toString(), c.bundleId) << c.what;
        EXPECT_EQ(common.value("promote_id").toString(), c.promoteId) << c.what;
        EXPECT_EQ(secret, c.secret) << c.what;
        // gamename is not an override member, so it must come through every case unchanged.
        EXPECT_EQ(common.value("gamename").toString(), "Selka") << c.what;
    }
}

// Deployment members go into DeploymentOverrides, not into the parameter map.
TEST(OverrideFile, DeploymentMembersPointTheSdkElsewhere)
{
    QVariantMap common;
    QString secret;
    DeploymentOverrides deployment;
    ASSERT_TRUE(applyOverrideValue(
        base64(
            R"({"serviceRoot":"https://127.0.0.1:4443/ignored/path?q=1","caFile":"certs/ca.pem","gameBoxPort":40123})"),
        common, secret, deployment));
    // Only the scheme, host and port of serviceRoot are kept; the path and query are dropped.
    EXPECT_EQ(deployment.serviceRoot, "https://127.0.0.1:4443");
    // A relative caFile is resolved against the working folder.
    EXPECT_EQ(deployment.caFile, QDir::currentPath() + "/certs/ca.pem");
    EXPECT_EQ(deployment.gameBoxPort, 40123);

    // A serviceRoot that is not a URL and a port above 65535 are both ignored. The call still
    // returns true because the value was JSON.
    DeploymentOverrides untouched;
    ASSERT_TRUE(applyOverrideValue(base64(R"({"serviceRoot":"not a url","gameBoxPort":70000})"), common,
                                   secret, untouched));
    EXPECT_TRUE(untouched.serviceRoot.isEmpty());
    EXPECT_EQ(untouched.gameBoxPort, 0);
}

TEST(OverrideFile, IsReadFromTheWorkingFolder)
{
    // The file sits in the working folder (current directory + "/sdkSettings.ini").
    EXPECT_EQ(overrideFilePath(), QDir::currentPath() + "/sdkSettings.ini");
    {
        // QSettings sits in its own block so that its destructor writes the file before
        // loadOverrideFile reads it.
        QSettings file(overrideFilePath(), QSettings::IniFormat);
        // The value is stored under Section/sdkParam, the group and key the loader reads.
        file.setValue("Section/sdkParam", base64(R"({"appId":"3003"})"));
    }
    QVariantMap common = gameParameters();
    QString secret;
    DeploymentOverrides deployment;
    EXPECT_TRUE(loadOverrideFile(common, secret, deployment));
    EXPECT_EQ(common.value("app_id").toString(), "3003");
    // With the file removed, the next load finds nothing.
    QFile::remove(overrideFilePath());

    QVariantMap unchanged = gameParameters();
    // Without a file, loadOverrideFile returns false and leaves the map equal to a fresh copy.
    EXPECT_FALSE(loadOverrideFile(unchanged, secret, deployment));
    EXPECT_EQ(unchanged, gameParameters());
}
