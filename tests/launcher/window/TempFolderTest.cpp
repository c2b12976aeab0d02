// The window test program gives itself private user folders in the temporary folder; a run
// must not leave them behind.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Run only as the child of the test below: writes where this run's user folders are.
TEST(TempFolders, DISABLED_ReportHome)
{
    const char* report = std::getenv("SELKA_REPORT_HOME");
    ASSERT_NE(report, nullptr);
    std::ofstream(report) << std::getenv("HOME");
}

TEST(TempFolders, ARunRemovesItsUserFolders)
{
    TempGameFolder folder;
    const std::string report = folder.file("home.txt");
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const ChildResult result =
        runChild(self, {"--gtest_filter=TempFolders.DISABLED_ReportHome", "--gtest_also_run_disabled_tests"},
                 folder.path(), {{"SELKA_REPORT_HOME", report}}, 60000);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    std::ifstream in(report);
    std::string home;
    std::getline(in, home);
    ASSERT_NE(home.find("launcher_window_tests."), std::string::npos) << home;
    EXPECT_FALSE(fs::exists(home)) << home << " was left behind";
}
