// patchtool as publishers and scripts run it: the launcher's log lines on standard output and
// an exit status that tells whether the step worked.
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sys/wait.h>

namespace {
// exitCode stays -1 when the tool could not be started or did not exit normally. output holds
// standard output only.
struct ToolRun
{
    int exitCode = -1;
    std::string output;
};

// Wraps text in single quotes for the shell. Each embedded quote becomes '\'' (close the quote, an
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolRun runTool(const std::vector<std::string>& arguments)
{
    std::string command = quoted(PATCHTOOL_PATH);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    // Standard error is thrown away, so output holds only the log lines on standard output.
    command += " 2>/dev/null";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    // Reads until fread returns 0, that is, until the tool closes its output.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status. WEXITSTATUS means something only after a normal exit, so a run
    // ended by a signal maps to -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
} // namespace

TEST(PatchTool, ExtractPrintsTheLauncherLogAndFailsOnABadArchive)
{
    TempGameFolder folder;
    ZipBuilder().directory("Data/").file("Data/a.txt", "alpha").writeTo(folder.file("good.zip"));
    ToolRun run = runTool({"extract", folder.file("good.zip"), folder.file("game")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(folder.read("game/Data/a.txt"), "alpha");
    // The number that begins each log line is replaced by T, so the expected text ignores it.
    const std::string shape = std::regex_replace(run.output, std::regex("(^|\n)[0-9]+ "), "$1T ");
    EXPECT_NE(shape.find("T archive count: 1, password: )\n"
                         "T ...0th Data/ information(size: 51)\n"
                         "T ...file extraction is succeed\n"
                         "T ...1th Data/a.txt information(size: 56)\n"
                         "T ...file extraction is succeed\n"),
              std::string::npos)
        << run.output;

    // An entry whose name climbs out with ../ must fail the extraction and write nothing outside
    // the target folder.
    ZipBuilder().file("../escape.txt", "x").writeTo(folder.file("bad.zip"));
    run = runTool({"extract", folder.file("bad.zip"), folder.file("game")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("...file extraction is failed\n"), std::string::npos);
    EXPECT_FALSE(folder.exists("escape.txt"));

    EXPECT_NE(runTool({"extract", folder.file("missing.zip"), folder.file("game")}).exitCode, 0);
    // Missing arguments give exactly status 2, apart from the other failures.
    EXPECT_EQ(runTool({"extract"}).exitCode, 2);
}

TEST(PatchTool, FetchDownloadsWithTheGivenCaAndRefusesWithoutIt)
{
    TempGameFolder folder;
    folder.write("www/pc/Selka/000100000002.zip", std::string(300000, 'z'));
    NginxServer server(folder.path() + "/www");
    ASSERT_TRUE(server.running());
    const std::string url = server.url("/pc/Selka/000100000002.zip");

    // --ca names the CA file the download is checked against; the same URL without it fails below.
    ToolRun run = runTool({"fetch", url, folder.file("SelkaPatch.orp"), "--ca", testCaFile()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(folder.read("SelkaPatch.orp"), std::string(300000, 'z'));
    EXPECT_NE(run.output.find("\nDownload: " + url +
                              "\niclient status: SUCCESS\n"
                              "------ Headers ------------------------------\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("content-length:  300000\n"), std::string::npos) << run.output;

    // Without --ca the tool reports UNKNOWN_ERROR and exits non-zero.
    run = runTool({"fetch", url, folder.file("again.orp")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("iclient status: UNKNOWN_ERROR\n"), std::string::npos) << run.output;

    // For a missing file the transfer status still reads SUCCESS, yet the exit status is non-zero,
    // so the tool judges more than that status.
    run = runTool(
        {"fetch", server.url("/pc/Selka/missing.zip"), folder.file("missing.orp"), "--ca", testCaFile()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("iclient status: SUCCESS\n"), std::string::npos) << run.output;
}
