// The launcher with the publisher's opt-ins: a patch download left half done by an earlier run
// continues where it stopped, and a skin with "text_downloadRate" shows speed and time left.
#include "tests/e2e/LauncherRunFixture.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

using LauncherResumeRun = LauncherRunFixture;

TEST_F(LauncherResumeRun, AnInterruptedDownloadContinuesAndTheStatusShowsSpeedAndTimeLeft)
{
    std::mt19937 random(3);
    std::string sound(4 << 20, '\0');
    for (char& c : sound)
        c = static_cast<char>(random());
    ZipBuilder zip;
    zip.file("Data\\Sound\\theme.ogg", sound, false);
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    const std::string archive = m_www + "/pc/jscs/202612160001.zip";
    const std::string access = m_game.file("access.log");
    // Slow enough that the rest (3 MiB) takes about six seconds: the speed is measured and shown
    // several times.
    serve("access_log " + access + ";\nlocation /pc/jscs/ { limit_rate 512k; }");
    m_game.write("_DONOTUSEENGINEPACK", "");
    m_game.write("debugcfg.ini", m_game.read("debugcfg.ini") + "resume=1\r\n");
    std::ofstream(m_game.file("system/setting.cfg"), std::ios::app)
        << "text_downloadRate = \"Downloading %speed%, %left% left\"\r\n";

    // What an earlier run kept: the first MiB of the archive and the server's validator.
    const std::string url = m_server->url("/pc/jscs/202612160001.zip");
    const std::string headers = commandOutput("curl -sI --cacert '" + testCaFile() + "' '" + url + "'");
    const size_t at = headers.find("ETag: ");
    ASSERT_NE(at, std::string::npos) << headers;
    const std::string etag = headers.substr(at + 6, headers.find('\r', at) - at - 6);
    std::ifstream in(archive, std::ios::binary);
    std::string head(1 << 20, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    m_game.write("SelkaPatch.orp.partial", head);
    m_game.write("SelkaPatch.orp.partial.info", url + "\n" + etag + "\n");
    std::ofstream(access, std::ios::trunc); // nginx appends to the same file: only the launcher's requests

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    EXPECT_EQ(m_game.read("Data/Sound/theme.ogg"), sound);
    EXPECT_NE(launcherLog().find("Resumed at byte 1048576\n"), std::string::npos) << launcherLog();
    const std::string requests = m_game.read("access.log");
    const std::string rest = std::to_string(fs::file_size(archive) - (1 << 20));
    EXPECT_NE(requests.find("\"GET /pc/jscs/202612160001.zip HTTP/1.1\" 206 " + rest + " "),
              std::string::npos)
        << requests;
    EXPECT_FALSE(m_game.exists("SelkaPatch.orp.partial"));
    EXPECT_FALSE(m_game.exists("SelkaPatch.orp.partial.info"));
    // Download and extract (and check, when the window showed in time), with the speed and time
    // left at least twice between.
    EXPECT_GE(stageCount("status"), 4) << "pictures in " << m_shots;
    EXPECT_EQ(messageBoxes(), "");
    launcher->terminate();
    EXPECT_TRUE(launcher->wait(20000).exited);
}

TEST_F(LauncherResumeRun, AWholeArchiveKeptWhenTheWindowClosedIsExtractedWithoutBeingDownloadedAgain)
{
    ZipBuilder zip;
    zip.file("Data\\Sound\\theme.ogg", std::string(300000, 's'));
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    const std::string archive = m_www + "/pc/jscs/202612160001.zip";
    const std::string access = m_game.file("access.log");
    serve("access_log " + access + ";");
    m_game.write("_DONOTUSEENGINEPACK", "");
    m_game.write("debugcfg.ini", m_game.read("debugcfg.ini") + "resume=1\r\n");

    // What a run closed during the extraction kept: the whole archive and its note.
    const std::string url = m_server->url("/pc/jscs/202612160001.zip");
    const std::string headers = commandOutput("curl -sI --cacert '" + testCaFile() + "' '" + url + "'");
    const size_t at = headers.find("ETag: ");
    ASSERT_NE(at, std::string::npos) << headers;
    const std::string etag = headers.substr(at + 6, headers.find('\r', at) - at - 6);
    fs::copy_file(archive, m_game.file("SelkaPatch.orp"));
    m_game.write("SelkaPatch.orp.partial.info", url + "\n" + etag + "\n");
    std::ofstream(access, std::ios::trunc);

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    EXPECT_EQ(m_game.read("Data/Sound/theme.ogg"), std::string(300000, 's'));
    // The host was asked from the archive's end and sent none of it.
    const std::string requests = m_game.read("access.log");
    EXPECT_NE(requests.find("\"GET /pc/jscs/202612160001.zip HTTP/1.1\" 416 "), std::string::npos)
        << requests;
    EXPECT_EQ(requests.find("\"GET /pc/jscs/202612160001.zip HTTP/1.1\" 200 "), std::string::npos)
        << requests;
    EXPECT_FALSE(m_game.exists("SelkaPatch.orp"));
    EXPECT_FALSE(m_game.exists("SelkaPatch.orp.partial"));
    EXPECT_FALSE(m_game.exists("SelkaPatch.orp.partial.info"));
    EXPECT_EQ(messageBoxes(), "");
    launcher->terminate();
    EXPECT_TRUE(launcher->wait(20000).exited);
}
