// Where the notice page and the patch files are fetched from.
#include "launcher/DeploymentSettings.h"
#include "patch/sequence/PatchState.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

// readDeploymentSettings takes no path; each case gives it a fresh TempGameFolder, with or without
// debugcfg.ini.
TEST(DeploymentSettingsTest, DataRootComesFromTheDebugConfigOrTheBuiltInDefault)
{
    struct Case
    {
        const char* name;
        const char* debugcfg; // null: no file
        std::string root;
        std::string caFile;
    };
    // Section and key names match in any case. Spaces around '=' and surrounding quotes are
    // dropped, and a slash is added when missing. A missing file, another section or an empty
    // value falls back to the built-in root.
    const std::vector<Case> cases = {
        {"no file", nullptr, defaultDataRoot(), ""},
        {"other section", "[Other]\ndataRoot=http://x/\n", defaultDataRoot(), ""},
        {"root with slash", "[Config]\ndataRoot = https://cdn.test/selka/\ncaFile=certs/ca.pem\n",
         "https://cdn.test/selka/", "certs/ca.pem"},
        {"root without slash", "[config]\nDATAROOT=\"https://cdn.test\"\n", "https://cdn.test/", ""},
        {"empty root", "[Config]\ndataRoot=\n", defaultDataRoot(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempGameFolder game;
        if (c.debugcfg)
            game.write("debugcfg.ini", c.debugcfg);
        const DeploymentSettings settings = readDeploymentSettings();
        EXPECT_EQ(settings.dataRoot, c.root);
        EXPECT_EQ(settings.caFile, c.caFile);
    }
}

TEST(DeploymentSettingsTest, NoticeAndPatchAddressesHangOffTheRoot)
{
    // The root already ends in '/', so the addresses below join with no doubled slash.
    const DeploymentSettings settings{"https://cdn.test/", "", false, ""};
    EXPECT_EQ(noticeUrl(settings), "https://cdn.test/pc/home/face.html");
    EXPECT_EQ(patchBaseUrl(settings, "jscs"), "https://cdn.test/pc/jscs/");
    // Channel "test" maps to the pc/Selka/ folder, while "jscs" keeps its own name.
    EXPECT_EQ(patchBaseUrl(settings, "test"), "https://cdn.test/pc/Selka/");
    // The default root ends in '/' like a configured one, so the same joining works for it.
    EXPECT_EQ(std::string(defaultDataRoot()).back(), '/');
}

TEST(DeploymentSettingsTest, ResumeAndSignaturesStayOffUnlessThePublisherAsks)
{
    struct Case
    {
        const char* name;
        const char* debugcfg; // nullptr: no file
        bool resume;
        std::string key;
        // Defaults to false, so the cases before the quick-check ones can leave it out.
        bool quickCheck = false;
    };
    const std::string key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
    const std::string withKey = "[Config]\r\npatchPublicKey=" + key + "\r\n";
    // Lines end in CRLF here, and values still match, so the carriage return is not part of a
    // value. Only "1" turns resume or quick check on, and the public key comes through as written.
    const std::vector<Case> cases = {
        {"no file", nullptr, false, ""},
        {"other keys only", "[Config]\r\nchannel=test\r\n", false, ""},
        {"resume on", "[Config]\r\nresume=1\r\n", true, ""},
        {"resume other than 1", "[Config]\r\nresume=yes\r\n", false, ""},
        {"public key", withKey.c_str(), false, key},
        {"quick check on", "[Config]\r\nquickCheck=1\r\n", false, "", true},
        {"quick check other than 1", "[Config]\r\nquickCheck=on\r\n", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempGameFolder game;
        if (c.debugcfg)
            game.write("debugcfg.ini", c.debugcfg);
        const DeploymentSettings settings = readDeploymentSettings();
        EXPECT_EQ(settings.resumeDownloads, c.resume);
        EXPECT_EQ(settings.patchPublicKey, c.key);
        EXPECT_EQ(settings.quickCheckAtStart, c.quickCheck);
        // The run learns it before its window opens.
        resetPatchState();
        // prepareRun copies quickCheckAtStart into the shared patch state, so each case resets
        // that state first.
        prepareRun(patchState());
        EXPECT_EQ(patchState().quickCheckAtStart, c.quickCheck);
    }
}
