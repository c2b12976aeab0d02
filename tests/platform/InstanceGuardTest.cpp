#include "platform/InstanceGuard.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using platform::InstanceGuard;

namespace {

// Each test gets its own runtime folder, so parallel test programs never share a guard.
class InstanceGuardTest : public ::testing::Test
{
protected:
    void SetUp() override { setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1); }
    TempGameFolder m_dir;
};

const char* const kName = "SELKA Online Client Application";

// Another process that takes the guard and holds it until it is killed, or for `holdMs` and then
// ends; returns once it holds it (-1 when it could not take it).
pid_t startHolder(int holdMs)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        InstanceGuard guard;
        const char ok = guard.acquire(kName) == InstanceGuard::Result::Acquired ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        if (holdMs < 0)
            pause(); // killed by the test, never releasing by itself
        else
            usleep(static_cast<useconds_t>(holdMs) * 1000);
        _exit(0);
    }
    char ok = 0;
    const bool held = child > 0 && read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
    close(ready[1]);
    return held ? child : -1;
}

} // namespace

TEST_F(InstanceGuardTest, SecondHolderIsRefusedUntilTheFirstReleases)
{
    InstanceGuard first;
    InstanceGuard second;
    ASSERT_EQ(first.acquire(kName), InstanceGuard::Result::Acquired);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.acquire(kName), InstanceGuard::Result::HeldByOther);
    EXPECT_FALSE(second.held());

    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.acquire(kName), InstanceGuard::Result::Acquired);
    EXPECT_EQ(first.acquire("another guard"), InstanceGuard::Result::Acquired);
}

TEST_F(InstanceGuardTest, AHolderThatDiesWithoutReleasingDoesNotBlockTheNextStart)
{
    const pid_t child = startHolder(-1);
    ASSERT_GT(child, 0);
    InstanceGuard mine;
    EXPECT_EQ(mine.acquire(kName), InstanceGuard::Result::HeldByOther);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.acquire(kName), InstanceGuard::Result::Acquired);
}

TEST_F(InstanceGuardTest, AWaitingHolderGetsTheGuardOnceItsHolderEnds)
{
    const pid_t child = startHolder(500);
    ASSERT_GT(child, 0);
    InstanceGuard mine;
    EXPECT_EQ(mine.acquireWithin(kName, std::chrono::milliseconds(50)), InstanceGuard::Result::HeldByOther);
    EXPECT_EQ(mine.acquireWithin(kName, std::chrono::seconds(20)), InstanceGuard::Result::Acquired);
    waitpid(child, nullptr, 0);
}

TEST_F(InstanceGuardTest, AnUnusableRuntimeFolderLeavesTheLauncherWithoutAGuard)
{
    setenv("XDG_RUNTIME_DIR", (m_dir.path() + "/missing/folder").c_str(), 1);
    InstanceGuard guard;
    EXPECT_EQ(guard.acquire(kName), InstanceGuard::Result::Unavailable);
    EXPECT_FALSE(guard.held());
}
