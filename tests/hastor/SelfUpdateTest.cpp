// The helper against real files and real running programs: a stand-in launcher that stays
// running keeps its executable busy exactly as the old launcher does while it ends.
#include "hastor/SelfUpdate.h"
#include "platform/UpdateMarker.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The failure a marker holds for `copy`, empty when none holds.
std::string failureOf(const std::string& copy)
{
    const platform::UpdateMarker marker = platform::readUpdateMarker(copy);
    return marker.marked ? marker.failure : std::string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A program of ours, started in the current folder; killed and reaped if still running at the end.
class Child
{
public:
    explicit Child(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    bool started() const { return m_pid > 0; }
    // True once the child has ended (reaping it).
    bool ended()
    {
        if (m_reaped)
            return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaped = true;
            m_status = status;
        }
        return m_reaped;
    }
    int wait()
    {
        while (!m_reaped && ::waitpid(m_pid, &m_status, 0) != m_pid) {
        }
        m_reaped = true;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

class SelfUpdateTest : public ::testing::Test
{
protected:
    // The stand-in launcher program with a tag appended, as the file `name` with `mode`.
    std::string placeLauncher(const std::string& name, const std::string& tag, fs::perms mode)
    {
        const std::string content = readFile(FAKE_LAUNCHER) + "\nTAG:" + tag + "\n";
        m_game.write(name, content);
        fs::permissions(m_game.file(name), mode);
        return content;
    }
    std::string installOld() { return placeLauncher("Tolvane", "old", fs::perms(0755)); }
    // A patch archive delivers the copy without execute permission.
    std::string deliverNew() { return placeLauncher("Tolvane.new", "new", fs::perms(0644)); }

    std::vector<std::string> runs() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_game.file("launcher-runs.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool waitForRun(const std::string& line, std::chrono::milliseconds timeout = 10s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (const auto& l : runs())
                if (l == line)
                    return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    // Starts the old launcher so that it stays running for `ms`; returns once it runs.
    std::unique_ptr<Child> runOldLauncher(unsigned ms)
    {
        auto child = std::make_unique<Child>(std::vector<std::string>{"./Tolvane", std::to_string(ms)});
        EXPECT_TRUE(child->started());
        EXPECT_TRUE(waitForRun("old args=1"));
        return child;
    }
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_game.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // An environment that records instead of starting and sleeping.
    hastor::Environment recordingEnvironment()
    {
        hastor::Environment env = hastor::Environment::system();
        env.sleep = [this](unsigned ms) { m_sleeps.push_back(ms); };
        env.startLauncher = [this](const std::string& program) {
            m_started.push_back(program);
            return true;
        };
        return env;
    }

    TempGameFolder m_game;
    std::vector<unsigned> m_sleeps;
    std::vector<std::string> m_started;
};

TEST_F(SelfUpdateTest, ReplacesAnIdleLauncherByRenameAndStartsTheNewOne)
{
    const std::string old = installOld();
    const std::string fresh = deliverNew();
    // A reader of the old file keeps seeing all of it: the launcher is renamed over, never
    // rewritten in place, so no moment exists in which "Tolvane" is cut off.
    std::ifstream oldReader(m_game.file("Tolvane"), std::ios::binary);

    const hastor::Report report = hastor::runSelfUpdate();

    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_EQ(report.openAttempts, 1);
    EXPECT_TRUE(report.replaced);
    EXPECT_TRUE(report.newCopyRemoved);
    EXPECT_EQ(m_game.read("Tolvane"), fresh);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(oldReader)), std::istreambuf_iterator<char>()),
              old);
    EXPECT_TRUE(waitForRun("new args=0"));
    // No temporary file is left beside the launcher.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"Tolvane", "launcher-runs.txt"}));
}

TEST_F(SelfUpdateTest, StartsWhateverIsThereWhenNothingNeedsWaitingFor)
{
    struct Case
    {
        const char* name;
        bool old;
        bool fresh;
        hastor::Outcome outcome;
        const char* run; // expected launcher run, empty for none
    };
    const std::vector<Case> cases = {
        {"neither file: the start fails quietly", false, false, hastor::Outcome::StartFailed, ""},
        {"only the launcher: started as it is", true, false, hastor::Outcome::Started, "old args=0"},
        {"only the new copy: becomes the launcher without waiting", false, true, hastor::Outcome::Started,
         "new args=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(m_game.path()))
            fs::remove_all(e.path());
        if (c.old)
            installOld();
        if (c.fresh)
            deliverNew();

        const hastor::Report report = hastor::runSelfUpdate();

        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.openAttempts, 0);
        EXPECT_EQ(report.replaced, c.fresh);
        EXPECT_FALSE(m_game.exists("Tolvane.new"));
        if (*c.run) {
            EXPECT_TRUE(waitForRun(c.run));
        } else {
            std::this_thread::sleep_for(200ms);
            EXPECT_TRUE(runs().empty());
            EXPECT_FALSE(m_game.exists("Tolvane"));
        }
    }
}

// The old launcher ends a little under three seconds after the helper started: the tries at
// 0, 1 and 2 s fail, the one at about 3 s succeeds and the copy follows at once.
TEST_F(SelfUpdateTest, WaitsForARunningLauncherToEnd)
{
    installOld();
    const std::string fresh = deliverNew();
    auto old = runOldLauncher(2600);

    hastor::Environment env = hastor::Environment::system();
    std::vector<bool> oldEndedAtSleep;
    env.sleep = [&](unsigned ms) {
        oldEndedAtSleep.push_back(old->ended());
        m_sleeps.push_back(ms);
        hastor::Environment::system().sleep(ms);
    };
    const hastor::Report report = hastor::runSelfUpdate(env);

    EXPECT_TRUE(old->ended());
    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_EQ(report.openAttempts, 4);
    EXPECT_EQ(m_sleeps, (std::vector<unsigned>{1000, 1000, 1000}));
    EXPECT_EQ(oldEndedAtSleep, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(report.replaced);
    EXPECT_EQ(m_game.read("Tolvane"), fresh);
    EXPECT_TRUE(waitForRun("new args=0"));
}

// An old launcher that does not end within the twenty tries is started again as it is (one that
// still shows its window makes it give way), with the failure marked, instead of nothing at all.
TEST_F(SelfUpdateTest, ALauncherThatStaysInUseIsMarkedAndStartedAgainUnchanged)
{
    const std::string old = installOld();
    const std::string fresh = deliverNew();
    auto running = runOldLauncher(60000);
    hastor::Environment env = recordingEnvironment();
    env.now = [] { return std::time_t(1765843200); };

    const hastor::Report report = hastor::runSelfUpdate(env);

    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_EQ(report.openAttempts, 20);
    EXPECT_EQ(m_sleeps, std::vector<unsigned>(19, 1000));
    EXPECT_FALSE(report.replaced);
    EXPECT_EQ(m_started, (std::vector<std::string>{"Tolvane.exe"}));
    EXPECT_EQ(m_game.read("Tolvane"), old);
    EXPECT_EQ(m_game.read("Tolvane.new"), fresh);
    EXPECT_FALSE(running->ended());
    const platform::UpdateMarker marker = platform::readUpdateMarker(m_game.file("Tolvane.new"));
    EXPECT_TRUE(marker.marked);
    EXPECT_EQ(marker.failure, "The launcher was not updated: Tolvane was still in use.");
    EXPECT_EQ(marker.tries, 1);
    EXPECT_EQ(marker.lastTry, 1765843200);
}

TEST_F(SelfUpdateTest, FailedCopyKeepsBothFilesMarksTheCopyAndStartsTheOldLauncher)
{
    const std::string old = installOld();
    // A folder where the copy should be: it exists, but it cannot be copied.
    fs::create_directory(m_game.file("Tolvane.new"));

    const hastor::Report report = hastor::runSelfUpdate(recordingEnvironment());

    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_FALSE(report.replaced);
    EXPECT_EQ(m_started, (std::vector<std::string>{"Tolvane.exe"}));
    EXPECT_EQ(m_game.read("Tolvane"), old);
    EXPECT_TRUE(fs::is_directory(m_game.file("Tolvane.new")));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"Tolvane", "Tolvane.new", "Tolvane.new.failed"}));
    EXPECT_EQ(failureOf(m_game.file("Tolvane.new")),
              "The launcher was not updated: Tolvane.new could not be copied over Tolvane.");
}

TEST_F(SelfUpdateTest, UndeletableNewCopyStillStartsTheReplacedLauncher)
{
    installOld();
    const std::string fresh = deliverNew();
    hastor::Environment env = recordingEnvironment();
    env.removeFile = [](const std::string&) { return false; };

    const hastor::Report report = hastor::runSelfUpdate(env);

    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_TRUE(report.replaced);
    EXPECT_FALSE(report.newCopyRemoved);
    EXPECT_EQ(m_started, (std::vector<std::string>{"Tolvane.exe"}));
    EXPECT_EQ(m_game.read("Tolvane"), fresh);
    EXPECT_TRUE(m_game.exists("Tolvane.new"));
}

// Whatever keeps the new copy from being put in place or removed is written beside it, so that
// the launcher does not hand the same copy over again; then whichever launcher is there runs.
// Without that marker nothing is started: the two would hand over to each other for ever.
TEST_F(SelfUpdateTest, FailuresWithTheNewCopyAreMarkedBesideItBeforeALauncherStarts)
{
    struct Case
    {
        const char* name;
        bool copyFails;
        bool deleteFails;
        bool markerBlocked; // a folder in the marker's place
        hastor::Outcome outcome;
        bool replaced;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"copy fails", true, false, false, hastor::Outcome::Started, false,
         "The launcher was not updated: Tolvane.new could not be copied over Tolvane."},
        {"delete fails", false, true, false, hastor::Outcome::Started, true,
         "The launcher was updated, but Tolvane.new could not be deleted."},
        {"copy fails, no marker", true, false, true, hastor::Outcome::Unmarked, false,
         "The launcher was not updated: Tolvane.new could not be copied over Tolvane."},
        {"delete fails, no marker", false, true, true, hastor::Outcome::Unmarked, true,
         "The launcher was updated, but Tolvane.new could not be deleted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(m_game.path()))
            fs::remove_all(e.path());
        m_started.clear();
        const std::string old = installOld();
        const std::string fresh = deliverNew();
        if (c.markerBlocked)
            fs::create_directory(m_game.file("Tolvane.new.failed"));
        hastor::Environment env = recordingEnvironment();
        if (c.copyFails)
            env.replaceFile = [](const std::string&, const std::string&) { return false; };
        if (c.deleteFails)
            env.removeFile = [](const std::string&) { return false; };

        const hastor::Report report = hastor::runSelfUpdate(env);

        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(report.replaced, c.replaced);
        EXPECT_FALSE(report.newCopyRemoved);
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_EQ(m_game.read("Tolvane"), c.replaced ? fresh : old);
        EXPECT_EQ(m_game.read("Tolvane.new"), fresh);
        if (c.markerBlocked) {
            EXPECT_TRUE(m_started.empty());
            EXPECT_EQ(failureOf(m_game.file("Tolvane.new")), "");
        } else {
            EXPECT_EQ(m_started, (std::vector<std::string>{"Tolvane.exe"}));
            EXPECT_EQ(failureOf(m_game.file("Tolvane.new")), c.failure);
        }
    }
}

// The marker holds for the copy it was written for only: a later delivery, with another size or
// modification time, is put in place, and the marker goes with it.
TEST_F(SelfUpdateTest, ALaterDifferentCopyIsTriedAgain)
{
    installOld();
    deliverNew();
    hastor::Environment failing = recordingEnvironment();
    failing.replaceFile = [](const std::string&, const std::string&) { return false; };
    ASSERT_EQ(hastor::runSelfUpdate(failing).outcome, hastor::Outcome::Started);
    ASSERT_NE(failureOf(m_game.file("Tolvane.new")), "");

    // Same size, one second later.
    const auto time = fs::last_write_time(m_game.file("Tolvane.new"));
    fs::last_write_time(m_game.file("Tolvane.new"), time + 1s);
    EXPECT_EQ(failureOf(m_game.file("Tolvane.new")), "");
    fs::last_write_time(m_game.file("Tolvane.new"), time);
    EXPECT_NE(failureOf(m_game.file("Tolvane.new")), "");

    // Another size, at the same time: a new delivery, which now succeeds.
    const std::string fresh = placeLauncher("Tolvane.new", "newer", fs::perms(0644));
    fs::last_write_time(m_game.file("Tolvane.new"), time);
    EXPECT_EQ(failureOf(m_game.file("Tolvane.new")), "");
    const hastor::Report report = hastor::runSelfUpdate(recordingEnvironment());
    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_TRUE(report.replaced);
    EXPECT_TRUE(report.newCopyRemoved);
    EXPECT_EQ(report.failure, "");
    EXPECT_EQ(m_game.read("Tolvane"), fresh);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"Tolvane"}));
}

// A failed copy is tried again on later starts: three tries at least a minute apart, then one a
// day. Each start asks the marker, as the launcher does (the helper starts it without arguments,
// so only the marker can count), and hands over when a try is due. A marker an older helper
// wrote (no count, no time) counts as one try whose time is unknown: the next start tries again.
TEST_F(SelfUpdateTest, FailedCopiesAreTriedAgainOnLaterStartsThreeTimesThenDaily)
{
    const std::time_t t0 = 1765843200;
    const std::time_t day = 24 * 60 * 60;
    struct Case
    {
        const char* name;
        bool olderMarker;  // a marker of an older helper for this copy before the first start
        int failingCopies; // copies that fail before they succeed (-1: every one)
        std::vector<std::time_t> starts;
        const char* tried; // per start: 'T' handed over, '-' ran without handing over
        bool replaced;
        int triesAfter; // in the marker at the end (0: none left)
    };
    const std::vector<Case> cases = {
        {"copy fails once then succeeds", false, 1, {t0, t0 + 10, t0 + 90}, "T-T", true, 0},
        {"copy fails every time",
         false,
         -1,
         {t0, t0 + 61, t0 + 122, t0 + 183, t0 + 3600, t0 + 122 + day - 1, t0 + 122 + day, t0 + 200 + day,
          t0 + 122 + 2 * day},
         "TTT---T-T",
         false,
         5},
        {"the clock was set back", false, -1, {t0, t0 - 3600}, "TT", false, 2},
        {"a marker from an older helper", true, 0, {t0}, "T", true, 0},
        {"a marker from an older helper, the copy still failing", true, -1, {t0, t0 + 30}, "T-", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(m_game.path()))
            fs::remove_all(e.path());
        m_started.clear();
        installOld();
        const std::string fresh = deliverNew();
        const std::string copy = m_game.file("Tolvane.new");
        if (c.olderMarker) {
            // What older helpers wrote: the copy's size and modification time, and the failure.
            const auto stamp =
                std::to_string(fs::file_size(copy)) + " " +
                std::to_string(static_cast<long long>(fs::last_write_time(copy).time_since_epoch().count()));
            m_game.write("Tolvane.new.failed", "copy=" + stamp + "\nfailure=The copy failed.\n");
            const platform::UpdateMarker older = platform::readUpdateMarker(copy);
            EXPECT_TRUE(older.marked);
            EXPECT_EQ(older.failure, "The copy failed.");
            EXPECT_EQ(older.tries, 1);
            EXPECT_EQ(older.lastTry, 0);
        }
        int copies = 0;
        std::string tried;
        for (std::time_t now : c.starts) {
            if (!m_game.exists("Tolvane.new") ||
                !platform::updateRetryDue(platform::readUpdateMarker(copy), now)) {
                tried += '-';
                continue;
            }
            tried += 'T';
            hastor::Environment env = recordingEnvironment();
            env.now = [now] { return now; };
            const auto system = env.replaceFile;
            env.replaceFile = [&](const std::string& source, const std::string& target) {
                return (c.failingCopies >= 0 && copies++ >= c.failingCopies) && system(source, target);
            };
            EXPECT_EQ(hastor::runSelfUpdate(env).outcome, hastor::Outcome::Started);
        }
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(m_game.read("Tolvane") == fresh, c.replaced);
        const platform::UpdateMarker marker = platform::readUpdateMarker(copy);
        EXPECT_EQ(marker.marked ? marker.tries : 0, c.triesAfter);
        if (!c.replaced) {
            EXPECT_EQ(marker.failure,
                      "The launcher was not updated: Tolvane.new could not be copied over Tolvane.");
            // The two lines older launchers read come first, unchanged.
            const std::string content = m_game.read("Tolvane.new.failed");
            EXPECT_EQ(content.rfind("copy=", 0), 0u) << content;
            EXPECT_NE(content.find("\nfailure=" + marker.failure + "\n"), std::string::npos) << content;
        } else {
            EXPECT_FALSE(m_game.exists("Tolvane.new.failed"));
        }
    }
}

// A disk without a free byte: the copy fails, and so does the marker's text, but an empty marker
// needs no room; the old launcher is started, and the launcher tells the empty marker apart.
TEST_F(SelfUpdateTest, OnAFullDiskAnEmptyMarkerIsLeftAndTheOldLauncherStarted)
{
    TmpfsMount disk(m_game.file("full"), 512);
    if (!disk.ok())
        GTEST_SKIP() << disk.reason();
    fs::current_path(disk.folder());
    const std::string old = readFile(FAKE_LAUNCHER) + "\nTAG:old\n";
    const std::string fresh = readFile(FAKE_LAUNCHER) + "\nTAG:new\n";
    std::ofstream("Tolvane", std::ios::binary) << old;
    std::ofstream("Tolvane.new", std::ios::binary) << fresh;
    {
        std::ofstream filler("filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    std::FILE* probe = std::fopen("probe", "wb");
    ASSERT_NE(probe, nullptr);
    const bool put = std::fputc('x', probe) != EOF;
    const bool written = std::fclose(probe) == 0 && put;
    ASSERT_FALSE(written) << "the disk is not full";
    std::remove("probe");

    std::vector<std::string> started;
    hastor::Environment env = hastor::Environment::system();
    env.sleep = [](unsigned) {};
    env.startLauncher = [&](const std::string& program) {
        started.push_back(program);
        return true;
    };
    const hastor::Report report = hastor::runSelfUpdate(env);
    const std::string copy = disk.folder() + "/Tolvane.new";
    const platform::UpdateMarker marker = platform::readUpdateMarker(copy);
    const std::string markerContent = readFile(disk.folder() + "/Tolvane.new.failed");
    const std::string launcher = readFile(disk.folder() + "/Tolvane");
    fs::current_path(m_game.path());

    EXPECT_EQ(report.outcome, hastor::Outcome::Started);
    EXPECT_FALSE(report.replaced);
    EXPECT_EQ(started, (std::vector<std::string>{"Tolvane.exe"}));
    EXPECT_EQ(launcher, old);
    EXPECT_TRUE(marker.marked);
    EXPECT_EQ(markerContent, "");
    EXPECT_EQ(marker.failure, platform::kUnrecordedUpdateFailure);
    // Not due at once: the launcher just started shows the failure instead of handing back.
    EXPECT_FALSE(platform::updateRetryDue(marker, std::time(nullptr)));
    EXPECT_TRUE(platform::updateRetryDue(marker, std::time(nullptr) + platform::kUpdateRetryGap + 5));
}

// The Hastor program itself, started the way the launcher hands over: the old launcher is still
// ending when the helper starts.
TEST_F(SelfUpdateTest, HelperProgramReplacesTheLauncherOnceItHasEnded)
{
    installOld();
    const std::string fresh = deliverNew();
    auto old = runOldLauncher(2600);

    Child helper({HASTOR_PROGRAM});
    ASSERT_TRUE(helper.started());
    EXPECT_EQ(helper.wait(), 0);

    EXPECT_TRUE(old->ended());
    EXPECT_EQ(m_game.read("Tolvane"), fresh);
    EXPECT_FALSE(m_game.exists("Tolvane.new"));
    EXPECT_TRUE(waitForRun("new args=0"));
    EXPECT_EQ(runs(), (std::vector<std::string>{"old args=1", "new args=0"}));
}

} // namespace

namespace {

// The real launcher finds a delivered copy and the helper beside it, hands over and ends; the
// helper replaces it and the new launcher starts.
TEST_F(SelfUpdateTest, RealLauncherHandsOverAndTheNewLauncherStarts)
{
    fs::copy_file(std::string(SELKA_GAME_DIR) + "/Tolvane", m_game.file("Tolvane"));
    fs::copy_file(HASTOR_PROGRAM, m_game.file("Hastor"));
    m_game.write("system/setting.cfg", "usingSkin = [s]\n[s]\nmessageBox_caption \"Selka\"\n");
    m_game.write("SelkaVerInfo.ver", "202612160001");
    const std::string fresh = deliverNew();

    // The minimal platform: the hand-off shows nothing, and the offscreen plugin keeps screen
    // objects that the instrumented build reports as a leak of an already unloaded library
    // (where no suppression can name it) in about one run of twenty.
    const ChildResult launcher = runChild(m_game.file("Tolvane"), {}, m_game.path(),
                                          {{"QT_QPA_PLATFORM", "minimal"},
                                           {"XDG_RUNTIME_DIR", m_game.path()},
                                           {"XDG_CONFIG_HOME", m_game.file("config")}});
    ASSERT_TRUE(launcher.exited);
    EXPECT_EQ(launcher.exitCode, 0);

    EXPECT_TRUE(waitForRun("new args=0"));
    EXPECT_EQ(m_game.read("Tolvane"), fresh);
    EXPECT_FALSE(m_game.exists("Tolvane.new"));
    // The hand-off path takes no guard and opens no window: the old launcher wrote no log.
    EXPECT_FALSE(m_game.exists("SelkaLauncher.log"));
}

} // namespace
