// The patch run without a window: a simulated dialog fires the one-shot timers on a virtual
// clock and answers transfers, extractions and packing from a scripted patch host.
#include "patch/sequence/PatchSequence.h"
#include "patch/LauncherLog.h"
#include "patch/sequence/PatchState.h"
#include "patch/version/VersionFiles.h"
#include "platform/UpdateMarker.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

const char* const kBase = "https://data.example/pc/jscs/";

class SimulatedDialog : public PatchWindow, public PatchWork
{
public:
    // --- the scripted patch host ---
    std::string serverBody = "202612160001";
    int failingChecks = 0;                         // version requests that fail first
    std::map<std::string, std::string> archives;   // archive URL -> version file it carries ("" none)
    std::set<std::string> damagedArchives;         // extraction fails
    std::set<std::string> archivesWithNewLauncher; // extraction delivers "Tolvane.new"

    // --- what the dialog saw ---
    std::vector<std::string> statuses, boxes, fetches, downloads;
    std::vector<std::pair<float, bool>> progress;
    int titleRedraws = 0, packings = 0, aborts = 0;
    bool ready = false, cancelled = false;
    int endResult = 0;
    long long now = 0; // virtual milliseconds since the window was shown
    long long readyAt = -1, closedAt = -1;

    PatchSequence* sequence = nullptr;
    bool holdDownloads = false;   // leave downloads in flight until the test answers
    bool holdExtractions = false; // leave extractions running until the test answers
    int stops = 0;
    bool finishPackingAtOnce = true;
    // Repairs asked for (level, quick) and whether the window was ready when each started.
    std::vector<std::pair<std::string, bool>> repairs;
    std::vector<bool> repairReady;
    bool holdRepairs = false;
    int repairStops = 0;

    void SetTimer(int id, unsigned intervalMs) override { m_timers[id] = now + intervalMs; }
    void KillTimer(int id) override { m_timers.erase(id); }
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(float fraction, bool fullRedraw) override { progress.push_back({fraction, fullRedraw}); }
    void DrawTitle() override { ++titleRedraws; }
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    void SetReady() override
    {
        ready = true;
        readyAt = now;
    }
    void OnCancel() override
    {
        cancelled = true;
        closedAt = now;
    }
    void EndDialog(int result) override
    {
        endResult = result;
        closedAt = now;
    }
    void startVersionFetch(const std::string& url) override
    {
        fetches.push_back(url);
        later([this] {
            TransferOutcome outcome;
            if (failingChecks > 0) {
                --failingChecks;
                outcome.resultName = "CONNECT_ERROR";
                outcome.statusText = "UNKNOWN";
            } else {
                outcome.success = true;
                outcome.resultName = "SUCCESS";
                outcome.statusText = "200 OK";
                outcome.headers = {{"content-type", " text/plain"}, {"etag", " \"v\""}};
                outcome.body = serverBody;
            }
            sequence->onVersionFetched(outcome);
        });
    }
    void startPatchDownload(const std::string& url, const std::string& file) override
    {
        downloads.push_back(url);
        EXPECT_EQ(file, kPatchArchiveFile);
        if (holdDownloads)
            return;
        later([this, url] {
            TransferOutcome outcome;
            outcome.success = archives.count(url) > 0;
            outcome.resultName = "SUCCESS";
            outcome.statusText = outcome.success ? "200 OK" : "404 Not Found";
            if (outcome.success) {
                m_game->write(kPatchArchiveFile, "zip bytes");
                m_lastArchive = url;
            }
            sequence->onPatchDownloaded(outcome);
        });
    }
    void startExtraction(const std::string& archive) override
    {
        EXPECT_EQ(archive, kPatchArchiveFile);
        EXPECT_TRUE(m_game->exists(kPatchArchiveFile));
        if (holdExtractions)
            return;
        later([this] {
            const bool ok = !damagedArchives.count(m_lastArchive);
            if (ok && !archives[m_lastArchive].empty())
                m_game->write("2026OrvVerInfo_New.ver", archives[m_lastArchive] + "\r\n");
            if (ok && archivesWithNewLauncher.count(m_lastArchive))
                m_game->write(kNewLauncherFile, "new launcher");
            sequence->onExtractionFinished(ok);
        });
    }
    void startPacking() override
    {
        ++packings;
        if (finishPackingAtOnce)
            later([this] { sequence->onPackingDone(); });
    }
    void startRepair(const std::string& level, bool quick) override
    {
        repairs.push_back({level, quick});
        repairReady.push_back(ready);
        if (!holdRepairs)
            later([this] { sequence->onRepairFinished(true, "repaired"); });
    }
    void abortTransfer() override { ++aborts; }
    void stopExtraction() override { ++stops; }
    void stopRepair() override { ++repairStops; }
    std::time_t currentTime() override { return 1765843200; }

    // Fires due timers and finished work in time order until nothing is left.
    void run()
    {
        for (int guard = 0; guard < 1000; ++guard) {
            if (!m_work.empty()) {
                auto work = m_work.front();
                m_work.erase(m_work.begin());
                work();
                continue;
            }
            if (m_timers.empty() || closedAt >= 0)
                return;
            auto next = m_timers.begin();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second < next->second)
                    next = it;
            now = next->second;
            // Timers are one-shot only because the sequence kills them; keep it honest by
            // re-arming as a real window timer would until killed.
            const int id = next->first;
            next->second = now + 1000000;
            sequence->onTimer(id);
            if (m_timers.count(id) && m_timers[id] == now + 1000000)
                ADD_FAILURE() << "timer " << id << " was not killed by its tick";
        }
        ADD_FAILURE() << "run did not settle";
    }

    void attach(TempGameFolder& game) { m_game = &game; }
    bool timerArmed(int id) const { return m_timers.count(id) > 0; }

private:
    void later(std::function<void()> work) { m_work.push_back(std::move(work)); }

    std::map<int, long long> m_timers;
    std::vector<std::function<void()>> m_work;
    TempGameFolder* m_game = nullptr;
    std::string m_lastArchive;
};

// A sequence of its own on its own simulated dialog, for one case of a table.
struct CaseRun
{
    CaseRun(TempGameFolder& game, const PatchTexts& texts) : sequence(patchState(), texts, dialog, dialog)
    {
        dialog.attach(game);
        dialog.sequence = &sequence;
    }
    void start()
    {
        sequence.onShowWindow();
        dialog.run();
    }

    SimulatedDialog dialog;
    PatchSequence sequence;
};

class PatchSequenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetPatchState();
        setLauncherLogPathForTesting(m_game.file("SelkaLauncher.log"));
        m_game.write(kInstalledVersionFile, "202612160001");
        ASSERT_EQ(ReadInstalledVersion(patchState()), InstalledVersionRead::Ok);
        patchState().patchBaseUrl = kBase;
        patchState().packingEnabled = false;
        m_settings.textDownload = "downloading";
        m_settings.textExtract = "extracting";
        m_settings.textPacking = "packing";
        m_settings.textBegin = "ready";
        m_settings.msgVersionFetchFailed = "no server";
        m_settings.msgFailedFileDownload = "download failed";
        m_settings.msgFailedExtract = "extract failed";
        m_dialog.attach(m_game);
        m_dialog.sequence = &m_sequence;
    }
    void TearDown() override { setLauncherLogPathForTesting(""); }

    void start()
    {
        m_sequence.onShowWindow();
        m_dialog.run();
    }
    std::string log() const { return m_game.read("SelkaLauncher.log"); }
    // The patch state back at the start of a run from level 202612160001, with an empty log.
    std::unique_ptr<CaseRun> caseRun(bool packing = false)
    {
        resetPatchState();
        std::remove(m_game.file("SelkaLauncher.log").c_str());
        m_game.write(kInstalledVersionFile, "202612160001");
        EXPECT_EQ(ReadInstalledVersion(patchState()), InstalledVersionRead::Ok);
        patchState().patchBaseUrl = kBase;
        patchState().packingEnabled = packing;
        return std::make_unique<CaseRun>(m_game, m_settings);
    }
    std::string archiveUrl(const char* level) const { return std::string(kBase) + level + ".zip"; }

    TempGameFolder m_game;
    PatchTexts m_settings;
    SimulatedDialog m_dialog;
    PatchSequence m_sequence{patchState(), m_settings, m_dialog, m_dialog};
};

} // namespace

TEST_F(PatchSequenceTest, EqualVersionsReachReadyAfterOnePointOneSecondsAndLeaveTheVersionFile)
{
    m_game.write(kInstalledVersionFile, "202612160001 untouched tail");
    start();

    EXPECT_TRUE(m_dialog.ready);
    EXPECT_EQ(m_dialog.readyAt, 1100);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::Ready);
    EXPECT_TRUE(m_dialog.downloads.empty());
    EXPECT_EQ(m_dialog.fetches,
              std::vector<std::string>{std::string(kBase) + "2026OrvVerInfo_New.ver?t=1765843200"});
    EXPECT_EQ(m_dialog.statuses, std::vector<std::string>{"ready"});
    ASSERT_FALSE(m_dialog.progress.empty());
    EXPECT_EQ(m_dialog.progress.back(), std::make_pair(1.0f, true));
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001 untouched tail");
    EXPECT_EQ(log(), "GET: https://data.example/pc/jscs/2026OrvVerInfo_New.ver?t=1765843200\n"
                     "------ Headers -------------------------------\n"
                     "content-type:  text/plain\n"
                     "etag:  \"v\"\n"
                     "------ Body ----------------------------------\n"
                     "202612160001\n"
                     "---------------------------------------------\n");
}

TEST_F(PatchSequenceTest, ThreeLevelsBehindDownloadsEachArchiveNamedAfterItsStartingLevel)
{
    m_dialog.serverBody = "202612160004";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"},
                         {archiveUrl("202612160002"), "202612160003"},
                         {archiveUrl("202612160003"), "202612160004"}};
    start();

    EXPECT_EQ(m_dialog.downloads,
              (std::vector<std::string>{archiveUrl("202612160001"), archiveUrl("202612160002"),
                                        archiveUrl("202612160003")}));
    EXPECT_EQ(m_dialog.titleRedraws, 3);
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_STREQ(patchState().installedVersion, "202612160004");
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160004");
    EXPECT_FALSE(m_game.exists(kPatchArchiveFile));
    EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver"));

    const std::string text = log();
    for (const char* line : {"\nDownload: https://data.example/pc/jscs/202612160002.zip\n",
                             "iclient status: SUCCESS\n", "------ Headers ------------------------------\n",
                             "Succeed to extract SelkaPatch.orp from 202612160003.zip\n",
                             "Succeed to read 2026OrvVerInfo_New.ver version : 202612160004\n",
                             "Succeed to update SelkaVerInfo.ver version : 202612160004\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(m_dialog.statuses,
              (std::vector<std::string>{"downloading", "extracting", "downloading", "extracting",
                                        "downloading", "extracting", "ready"}));
}

TEST_F(PatchSequenceTest, NineFailedChecksShowTheFailureAfterNineSecondsAndCancel)
{
    m_dialog.failingChecks = 100;
    start();
    EXPECT_EQ(m_dialog.fetches.size(), 9u);
    EXPECT_EQ(m_dialog.closedAt, 9000);
    EXPECT_TRUE(m_dialog.cancelled);
    EXPECT_EQ(m_dialog.boxes, std::vector<std::string>{"no server"});
    EXPECT_FALSE(patchState().versionFetched);
    size_t errors = 0;
    for (size_t at = 0; (at = log().find("Request Error: CONNECT_ERROR UNKNOWN\n", at)) != std::string::npos;
         ++at)
        ++errors;
    EXPECT_EQ(errors, 9u);
}

TEST_F(PatchSequenceTest, EightFailedChecksAreRetriedAndTheCounterStartsAgain)
{
    m_dialog.failingChecks = 8;
    start();
    EXPECT_EQ(m_dialog.fetches.size(), 9u);
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_EQ(patchState().failedChecks, 0);
    EXPECT_TRUE(m_dialog.boxes.empty());
}

TEST_F(PatchSequenceTest, OutcomesThatStopTheRun)
{
    struct Case
    {
        const char* name;
        std::function<void(SimulatedDialog&, const std::string& archive)> script;
        PatchSequence::State state;
        std::vector<std::string> boxes;
        bool cancelled;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"missing patch stalls",
         [](SimulatedDialog&, const std::string&) {},
         PatchSequence::State::Stalled,
         {"download failed"},
         false,
         "iclient status: SUCCESS\n"},
        {"damaged archive cancels",
         [](SimulatedDialog& d, const std::string& a) {
             d.archives[a] = "202612160002";
             d.damagedArchives.insert(a);
         },
         PatchSequence::State::Cancelled,
         {"extract failed"},
         true,
         " extraction failed: SelkaPatch.orp(not existed)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPatchState();
        ASSERT_EQ(ReadInstalledVersion(patchState()), InstalledVersionRead::Ok);
        patchState().patchBaseUrl = kBase;
        patchState().packingEnabled = false;
        SimulatedDialog dialog;
        PatchSequence sequence(patchState(), m_settings, dialog, dialog);
        dialog.attach(m_game);
        dialog.sequence = &sequence;
        dialog.serverBody = "202612160002";
        c.script(dialog, archiveUrl("202612160001"));
        sequence.onShowWindow();
        dialog.run();
        EXPECT_EQ(sequence.state(), c.state);
        EXPECT_EQ(dialog.boxes, c.boxes);
        EXPECT_EQ(dialog.cancelled, c.cancelled);
        EXPECT_FALSE(dialog.ready);
        EXPECT_FALSE(dialog.timerArmed(TIMER_CHECK_VERSION) || dialog.timerArmed(TIMER_NEXT_PATCH) ||
                     dialog.timerArmed(TIMER_EXTRACT_PATCH));
        EXPECT_FALSE(m_game.exists(kPatchArchiveFile));
        EXPECT_NE(log().find(c.logLine), std::string::npos);
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
    }
}

TEST_F(PatchSequenceTest, AnArchiveWithoutAVersionFileEndsTheLoopAndRecordsTheServerVersion)
{
    m_dialog.serverBody = "202612160009";
    m_dialog.archives = {{archiveUrl("202612160001"), ""}};
    start();
    EXPECT_EQ(m_dialog.downloads.size(), 1u);
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_EQ(m_dialog.titleRedraws, 0);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160009");
}

// What most editors and `echo` write: the version and a line end. The run stops at that level
// instead of asking for an archive after it.
TEST_F(PatchSequenceTest, AServerVersionWithALineEndOrBlanksEndsAtItsLevel)
{
    for (const char* end : {"\n", "\r\n", "  ", " \t\r\n\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const auto run = caseRun();
        run->dialog.serverBody = std::string("202612160002") + end;
        run->dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
        run->start();
        EXPECT_EQ(run->dialog.downloads, std::vector<std::string>{archiveUrl("202612160001")});
        EXPECT_EQ(run->sequence.state(), PatchSequence::State::Ready);
        EXPECT_TRUE(run->dialog.boxes.empty());
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160002");
    }
}

// A reply the next start could not read as a version, or an older level than the installed one,
// never reaches the installed file at the end of a run with packing.
TEST_F(PatchSequenceTest, PackingRunKeepsTheVersionFileForAnUnusableServerVersion)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"empty body", "", "is not a version of 12 characters\n"},
        {"half uploaded", "2026121", "is not a version of 12 characters\n"},
        {"older", "202612160000", "is older than the installed 202612160001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = caseRun(true);
        run->dialog.serverBody = c.body;
        run->start();
        EXPECT_EQ(run->dialog.packings, 1);
        EXPECT_TRUE(run->dialog.downloads.empty());
        EXPECT_TRUE(run->dialog.ready);
        EXPECT_TRUE(run->dialog.boxes.empty());
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
    }
}

TEST_F(PatchSequenceTest, ANewLauncherInAPatchEndsTheRunWithTheSelfUpdateResult)
{
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    m_dialog.archivesWithNewLauncher.insert(archiveUrl("202612160001"));
    start();
    EXPECT_EQ(m_dialog.endResult, 10);
    EXPECT_FALSE(m_dialog.ready);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::SelfUpdate);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160002");
}

// A new launcher copy the helper marked as failed is not handed over again: the run becomes ready
// and its status line says what went wrong. A copy a patch of this run delivered (another size)
// ends the run with the self-update result even though the marker of the earlier one is there.
TEST_F(PatchSequenceTest, ACopyTheHelperFailedWithEndsTheRunReadyWithTheFailure)
{
    struct Case
    {
        const char* name;
        bool patchDeliversACopy;
        PatchSequence::State state;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"the marked copy only", false, PatchSequence::State::Ready, "The copy failed."},
        {"a new copy delivered", true, PatchSequence::State::SelfUpdate, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_game.write(kNewLauncherFile, "an older delivery");
        ASSERT_TRUE(platform::markUpdateFailed(m_game.file(kNewLauncherFile), "The copy failed."));
        const auto run = caseRun();
        SimulatedDialog& dialog = run->dialog;
        dialog.serverBody = "202612160002";
        dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
        if (c.patchDeliversACopy)
            dialog.archivesWithNewLauncher.insert(archiveUrl("202612160001"));
        run->start();
        EXPECT_EQ(run->sequence.state(), c.state);
        if (c.status) {
            EXPECT_TRUE(dialog.ready);
            EXPECT_EQ(dialog.endResult, 0);
            ASSERT_FALSE(dialog.statuses.empty());
            EXPECT_EQ(dialog.statuses.back(), c.status);
        } else {
            EXPECT_FALSE(dialog.ready);
            EXPECT_EQ(dialog.endResult, kResultSelfUpdate);
        }
    }
}

TEST_F(PatchSequenceTest, PackingFollowsThePatchesAndItsEndFinishesTheRun)
{
    patchState().packingEnabled = true;
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    m_dialog.finishPackingAtOnce = false;
    start();
    EXPECT_EQ(m_dialog.packings, 1);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::Packing);
    EXPECT_EQ(m_dialog.statuses.back(), "packing");
    EXPECT_EQ(m_dialog.progress.back(), std::make_pair(0.0f, false));
    EXPECT_NE(log().find("Starting Pack3DData..., version : 202612160002\n"), std::string::npos);
    EXPECT_FALSE(m_dialog.ready);

    // The installed version file is rewritten even though it already holds this level.
    m_game.write(kInstalledVersionFile, "202612160002 stale");
    m_sequence.onPackingDone();
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160002");
}

TEST_F(PatchSequenceTest, EqualVersionsWithPackingPackWithoutTheStartLine)
{
    patchState().packingEnabled = true;
    start();
    EXPECT_EQ(m_dialog.packings, 1);
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_EQ(log().find("Starting Pack3DData"), std::string::npos);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
}

TEST_F(PatchSequenceTest, ClosingDuringADownloadAbortsItAndIgnoresItsLateResult)
{
    m_dialog.serverBody = "202612160002";
    m_dialog.holdDownloads = true;
    start();
    ASSERT_EQ(m_sequence.state(), PatchSequence::State::Downloading);
    EXPECT_TRUE(m_sequence.transferInFlight());
    m_sequence.cancel();
    EXPECT_EQ(m_dialog.aborts, 1);
    TransferOutcome aborted;
    aborted.resultName = "ABORTED_BY_CALLBACK";
    m_sequence.onPatchDownloaded(aborted);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::Cancelled);
    EXPECT_TRUE(m_dialog.boxes.empty());
}

TEST_F(PatchSequenceTest, ClosingDuringAnExtractionStopsItAndRecordsOnlyAFinishedOne)
{
    struct Case
    {
        const char* what;
        bool finished;           // the extraction's result, arriving after the close
        const char* archiveText; // the version file the archive brings ("" none)
        const char* versionFile; // what the installed version file holds afterwards
        bool archiveKept;
    };
    const Case cases[] = {
        {"stopped", false, "202612160002", "202612160001", true},
        {"finished all the same", true, "202612160002", "202612160002", false},
        {"finished, no version file in the archive", true, "", "202612160003", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetPatchState();
        m_game.write(kInstalledVersionFile, "202612160001");
        ASSERT_EQ(ReadInstalledVersion(patchState()), InstalledVersionRead::Ok);
        patchState().patchBaseUrl = kBase;
        std::remove(m_game.file("2026OrvVerInfo_New.ver").c_str());
        SimulatedDialog dialog;
        dialog.attach(m_game);
        PatchSequence sequence(patchState(), m_settings, dialog, dialog);
        dialog.sequence = &sequence;
        dialog.serverBody = "202612160003";
        dialog.archives = {{archiveUrl("202612160001"), c.archiveText}};
        dialog.holdExtractions = true;
        sequence.onShowWindow();
        dialog.run();
        ASSERT_EQ(sequence.state(), PatchSequence::State::Extracting);

        sequence.cancel();
        EXPECT_EQ(dialog.stops, 1);
        // What the extraction left: the archive's version file when it finished.
        if (c.finished && *c.archiveText)
            m_game.write("2026OrvVerInfo_New.ver", std::string(c.archiveText) + "\r\n");
        // A late delivery through the window's path changes nothing; the close path records.
        sequence.onExtractionFinished(c.finished);
        sequence.finishExtractionAfterClose(c.finished);
        sequence.finishExtractionAfterClose(c.finished);
        EXPECT_EQ(m_game.read(kInstalledVersionFile), c.versionFile);
        EXPECT_EQ(m_game.exists(kPatchArchiveFile), c.archiveKept);
        EXPECT_EQ(sequence.state(), PatchSequence::State::Cancelled);
        EXPECT_TRUE(dialog.boxes.empty());
        EXPECT_FALSE(dialog.timerArmed(TIMER_NEXT_PATCH));
        EXPECT_EQ(dialog.downloads.size(), 1u);
    }
}

TEST_F(PatchSequenceTest, ClosingBeforeTheExtractionStartsStopsNothingAndRecordsNothing)
{
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    m_dialog.holdDownloads = true;
    start();
    m_dialog.holdDownloads = false;
    m_game.write(kPatchArchiveFile, "zip bytes");
    TransferOutcome done;
    done.success = true;
    done.resultName = "SUCCESS";
    m_sequence.onPatchDownloaded(done);
    ASSERT_TRUE(m_dialog.timerArmed(TIMER_EXTRACT_PATCH));
    m_sequence.cancel();
    EXPECT_EQ(m_dialog.stops, 0);
    EXPECT_FALSE(m_dialog.timerArmed(TIMER_EXTRACT_PATCH));
    m_sequence.finishExtractionAfterClose(true);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
}

TEST_F(PatchSequenceTest, ASecondShowAfterTheCheckChangesNothing)
{
    start();
    ASSERT_TRUE(m_dialog.ready);
    m_sequence.onShowWindow();
    m_dialog.run();
    EXPECT_EQ(m_dialog.fetches.size(), 1u);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::Ready);
}

TEST_F(PatchSequenceTest, ARepairAtStartHoldsTheRunAndAQuickCheckRunsBesideTheReadyWindow)
{
    struct Case
    {
        const char* what;
        bool repairAtStart;
        bool quickCheck;
        bool packing;
        std::vector<std::pair<std::string, bool>> repairs; // (level, quick)
        bool readyDuringTheCheck;
    };
    const std::vector<Case> cases = {
        {"neither", false, false, false, {}, true},
        {"a repair asked for on the command line", true, false, false, {{"202612160003", false}}, false},
        {"the quick check at every start", false, true, false, {{"202612160003", true}}, true},
        {"both: the full check", true, true, false, {{"202612160003", false}}, false},
        {"after packing", false, true, true, {{"202612160003", true}}, true},
    };
    for (const Case& c : cases) {
        auto run = caseRun(c.packing);
        patchState().repairAtStart = c.repairAtStart;
        patchState().quickCheckAtStart = c.quickCheck;
        run->dialog.serverBody = "202612160003";
        run->dialog.archives = {{archiveUrl("202612160001"), "202612160002"},
                                {archiveUrl("202612160002"), "202612160003"}};
        run->dialog.holdRepairs = true;
        run->start();
        EXPECT_EQ(run->dialog.repairs, c.repairs) << c.what;
        if (c.repairs.empty()) {
            EXPECT_TRUE(run->dialog.ready) << c.what;
            continue;
        }
        // A quick check that waits for a slow host does not keep the player from the game.
        EXPECT_EQ(run->dialog.repairReady, std::vector<bool>{c.readyDuringTheCheck}) << c.what;
        EXPECT_EQ(run->dialog.ready, c.readyDuringTheCheck) << c.what;
        EXPECT_EQ(run->sequence.state(),
                  c.readyDuringTheCheck ? PatchSequence::State::Ready : PatchSequence::State::Repairing)
            << c.what;
        EXPECT_TRUE(run->sequence.repairRunning()) << c.what;
        EXPECT_EQ(run->dialog.statuses.back(), m_settings.textRepair) << c.what;
        // Asking again while one runs changes nothing.
        run->sequence.requestRepair();
        EXPECT_EQ(run->dialog.repairs.size(), 1u) << c.what;

        run->sequence.onRepairFinished(false, "2 files could not be repaired");
        EXPECT_TRUE(run->dialog.ready) << c.what;
        EXPECT_EQ(run->dialog.statuses.back(), "2 files could not be repaired") << c.what;
        EXPECT_EQ(run->sequence.state(), PatchSequence::State::Ready) << c.what;
        EXPECT_FALSE(run->sequence.repairRunning()) << c.what;
        // A late second report is ignored.
        run->sequence.onRepairFinished(true, "late");
        EXPECT_EQ(run->dialog.statuses.back(), "2 files could not be repaired") << c.what;
        EXPECT_EQ(run->dialog.repairStops, 0) << c.what;
    }
    // Closing the window during a repair or a quick check stops it; starting the game drops a
    // quick check, whose late end then changes nothing.
    for (const bool repairAtStart : {true, false}) {
        auto run = caseRun();
        patchState().repairAtStart = repairAtStart;
        patchState().quickCheckAtStart = !repairAtStart;
        run->dialog.holdRepairs = true;
        run->start();
        ASSERT_TRUE(run->sequence.repairRunning());
        run->sequence.cancel();
        EXPECT_EQ(run->dialog.repairStops, 1) << repairAtStart;
        EXPECT_FALSE(run->sequence.repairRunning()) << repairAtStart;
        const size_t statuses = run->dialog.statuses.size();
        run->sequence.onRepairFinished(true, "after the close");
        EXPECT_EQ(run->dialog.statuses.size(), statuses) << repairAtStart;
        EXPECT_EQ(run->dialog.ready, !repairAtStart) << repairAtStart;
    }
    auto run = caseRun();
    patchState().quickCheckAtStart = true;
    run->dialog.holdRepairs = true;
    run->start();
    ASSERT_TRUE(run->sequence.quickCheckRunning());
    run->sequence.dropQuickCheck();
    EXPECT_EQ(run->dialog.repairStops, 1);
    EXPECT_FALSE(run->sequence.quickCheckRunning());
    EXPECT_EQ(run->sequence.state(), PatchSequence::State::Ready);
    run->sequence.onRepairFinished(false, "after the start");
    EXPECT_NE(run->dialog.statuses.back(), "after the start");
    EXPECT_NE(log().find("Quick check dropped"), std::string::npos) << log();
}

TEST_F(PatchSequenceTest, TheRepairButtonRepairsOnlyAReadyRunAndReturnsToReady)
{
    m_dialog.holdDownloads = true;
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    start();
    ASSERT_EQ(m_sequence.state(), PatchSequence::State::Downloading);
    m_sequence.requestRepair();
    EXPECT_TRUE(m_dialog.repairs.empty());

    m_dialog.holdDownloads = false;
    auto run = caseRun();
    run->start();
    ASSERT_TRUE(run->dialog.ready);
    run->dialog.ready = false;
    run->sequence.requestRepair();
    run->dialog.run();
    EXPECT_EQ(run->dialog.repairs, (std::vector<std::pair<std::string, bool>>{{"202612160001", false}}));
    EXPECT_TRUE(run->dialog.ready);
    EXPECT_EQ(run->dialog.statuses.back(), "repaired");
    EXPECT_EQ(run->dialog.progress.back(), std::make_pair(1.0f, true));
}

TEST_F(PatchSequenceTest, AnArchiveKeptFromAnEarlierRunIsLeftToAResumableDownload)
{
    for (const bool resume : {false, true}) {
        auto run = caseRun();
        patchState().resumeDownloads = resume;
        run->dialog.serverBody = "202612160002";
        run->dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
        run->dialog.holdDownloads = true;
        // The whole archive, kept when the window closed during its extraction.
        m_game.write(kPatchArchiveFile, "whole archive");
        m_game.write(std::string(kPatchArchiveFile) + ".partial.info", "url\nvalidator\n");
        run->start();
        ASSERT_EQ(run->sequence.state(), PatchSequence::State::Downloading) << resume;
        EXPECT_EQ(m_game.exists(kPatchArchiveFile), resume) << resume;
        // Once extracted, the archive goes with its note.
        m_game.write(kPatchArchiveFile, "zip bytes");
        run->sequence.onPatchDownloaded({true, "SUCCESS", "200 OK", {}, ""});
        run->dialog.run();
        EXPECT_FALSE(m_game.exists(kPatchArchiveFile)) << resume;
        EXPECT_FALSE(m_game.exists(std::string(kPatchArchiveFile) + ".partial.info")) << resume;
    }
}

TEST(PatchBaseUrl, RootPcAndTheChannelFolder)
{
    EXPECT_EQ(MakePatchBaseUrl("https://data.example/", "zazoru"), "https://data.example/pc/zazoru/");
    EXPECT_EQ(MakePatchBaseUrl("https://data.example/", "test"), "https://data.example/pc/Selka/");
}
