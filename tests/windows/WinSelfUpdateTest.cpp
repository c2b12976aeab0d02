// The helper on Windows, under Wine: a running launcher's executable cannot be opened for
// writing, so the wait meets a real running program here as well.
#include "hastor/SelfUpdate.h"
#include "platform/UpdateMarker.h"
#include "tests/windows/WinTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

class WinSelfUpdateTest : public ::testing::Test
{
protected:
    std::unique_ptr<WinChild> runOldLauncher(unsigned ms)
    {
        auto child =
            std::make_unique<WinChild>(m_game.file("Tolvane.exe"), "Tolvane.exe sleep=" + std::to_string(ms));
        EXPECT_TRUE(child->started());
        EXPECT_EQ(waitForProbeRuns(1).size(), 1u);
        return child;
    }

    WinTempFolder m_game;
    const std::string m_old = taggedProbe("old");
    const std::string m_new = taggedProbe("new");
};

// The old launcher ends a little under three seconds after the helper started: the tries at
// 0, 1 and 2 s fail, the one at about 3 s succeeds.
TEST_F(WinSelfUpdateTest, WaitsForTheRunningLauncherThenReplacesIt)
{
    m_game.write("Tolvane.exe", m_old);
    m_game.write("Tolvane.new", m_new);
    auto old = runOldLauncher(2600);

    hastor::Environment env = hastor::Environment::system();
    std::vector<bool> oldEndedAtSleep;
    env.sleep = [&](unsigned ms) {
        oldEndedAtSleep.push_back(old->ended());
        ::Sleep(ms);
    };
    const hastor::Report report = hastor::runSelfUpdate(env);

    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_EQ(report.openAttempts, 4);
    EXPECT_EQ(oldEndedAtSleep, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(m_game.read("Tolvane.exe"), m_new);
    EXPECT_FALSE(m_game.exists("Tolvane.new"));
    const auto runs = waitForProbeRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].substr(0, 8), "new|0|1|"); // no flags, show-window 1
}

// The launcher stays in use through the twenty tries: nothing is replaced, the failure is marked
// beside the copy and the old launcher is started again, with the launcher's start-up record.
TEST_F(WinSelfUpdateTest, ALauncherThatStaysInUseIsMarkedAndStartedAgain)
{
    m_game.write("Tolvane.exe", m_old);
    m_game.write("Tolvane.new", m_new);
    auto old = runOldLauncher(60000);

    hastor::Environment env = hastor::Environment::system();
    int sleeps = 0;
    env.sleep = [&](unsigned) { ++sleeps; };
    const hastor::Report report = hastor::runSelfUpdate(env);

    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_EQ(report.openAttempts, 20);
    EXPECT_EQ(sleeps, 19);
    EXPECT_EQ(m_game.read("Tolvane.new"), m_new);
    const platform::UpdateMarker marker = platform::readUpdateMarker(m_game.file("Tolvane.new"));
    EXPECT_TRUE(marker.marked);
    EXPECT_EQ(marker.failure, "The launcher was not updated: Tolvane.exe was still in use.");
    EXPECT_EQ(marker.tries, 1);
    const auto runs = waitForProbeRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].substr(0, 8), "old|0|1|");
}

// Hastor.exe itself, a windowless GUI-subsystem program, started as the launcher starts it.
TEST_F(WinSelfUpdateTest, HelperProgramReplacesAndRestartsTheLauncher)
{
    m_game.write("Tolvane.exe", m_old);
    m_game.write("Tolvane.new", m_new);
    m_game.write("Hastor.exe", [] {
        std::ifstream in(testProgramFolder() + "\\" + HASTOR_FROM_TESTS, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }());
    auto old = runOldLauncher(1500);

    WinChild helper(m_game.file("Hastor.exe"), "");
    ASSERT_TRUE(helper.started());
    EXPECT_EQ(helper.wait(), 0);
    EXPECT_TRUE(old->ended());
    EXPECT_EQ(m_game.read("Tolvane.exe"), m_new);
    EXPECT_FALSE(m_game.exists("Tolvane.new"));
    const auto runs = waitForProbeRuns(2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].substr(0, 4), "new|");
}

} // namespace
