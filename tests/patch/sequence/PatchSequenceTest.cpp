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

// Base of every URL the run asks for. The version request goes to kBase +
// "2026OrvVerInfo_New.ver?t=" + the calendar time, and archiveUrl(level) to kBase + level +
// ".zip".
const char* const kBase = "https://data.example/pc/jscs/";

// Plays both the window and the worker for PatchSequence. Window calls are recorded in the public
// vectors and counters, and each start* call queues its answer with later(), which run() delivers
// to sequence. Timers are held in m_timers as due times on the virtual clock now, so timing
// asserts count only timer intervals, never real time.
class SimulatedDialog : public PatchWindow, public PatchWork
{
public:
    // --- the scripted patch host ---
    std::string serverBody = "202612160001";
    // Each version request made while this is above zero uses one up and answers CONNECT_ERROR
    // with status UNKNOWN. 100 is more than any run asks for, while 8 lets the ninth request
    // succeed.
    int failingChecks = 0;                       // version requests that fail first
    // Only URLs in this map download successfully. The value is the version text that extraction
    // writes, with "\r\n" appended; an empty value writes no version file.
    std::map<std::string, std::string> archives; // archive URL -> version file it carries ("" none)
    // Archive URL -> names the version file goes under (default "2026OrvVerInfo_New.ver").
    std::map<std::string, std::vector<std::string>> versionFileNames;
    // Such an archive downloads, but its extraction reports failure and writes nothing.
    std::set<std::string> damagedArchives;         // extraction fails
    std::set<std::string> archivesWithNewLauncher; // extraction delivers "Tolvane.new"

    // --- what the dialog saw ---
    std::vector<std::string> statuses, boxes, fetches, downloads;
    // Each pair is (fraction, fullRedraw) as passed to SetProgress.
    std::vector<std::pair<float, bool>> progress;
    // titleRedraws counts DrawTitle calls; the tests expect one per level applied.
    int titleRedraws = 0, packings = 0, aborts = 0;
    bool ready = false, cancelled = false;
    int endResult = 0;
    long long now = 0; // virtual milliseconds since the window was shown
    // Both stay -1 until SetReady, OnCancel or EndDialog stamps the virtual time. A closedAt at or
    // above zero also ends run().
    long long readyAt = -1, closedAt = -1;

    // Every queued answer calls through this pointer, so it must be set before the first
    // onShowWindow.
    PatchSequence* sequence = nullptr;
    bool holdDownloads = false;   // leave downloads in flight until the test answers
    bool holdExtractions = false; // leave extractions running until the test answers
    // Counts calls to stopExtraction.
    int stops = 0;
    // When false, startPacking leaves the run in Packing until the test calls onPackingDone
    // itself.
    bool finishPackingAtOnce = true;
    // Repairs asked for (level, quick) and whether the window was ready when each started.
    std::vector<std::pair<std::string, bool>> repairs;
    // Holds the value of ready at the moment each repair started, kept parallel to repairs.
    std::vector<bool> repairReady;
    // When true, startRepair records the request but never answers, so the test calls
    // onRepairFinished itself.
    bool holdRepairs = false;
    int repairStops = 0;
    bool helperStartsOk = true; // the self-update helper starts
    // Counts calls to startSelfUpdateHelper, whatever they return.
    int helperStarts = 0;
    // The fixed calendar time returned by currentTime, so the version URL's t= query and the
    // self-update try times are the same on every run.
    static constexpr std::time_t kNow = 1765843200;
    std::time_t calendarNow = kNow;

    // A timer falls due intervalMs after the virtual now. Setting the same id again replaces its
    // due time.
    void SetTimer(int id, unsigned intervalMs) override { m_timers[id] = now + intervalMs; }
    void KillTimer(int id) override { m_timers.erase(id); }
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(float fraction, bool fullRedraw) override { progress.push_back({fraction, fullRedraw}); }
    void DrawTitle() override { ++titleRedraws; }
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    // Stamps the virtual time at which the window became ready, e.g. 1100 for a run at equal
    // versions.
    void SetReady() override
    {
        ready = true;
        readyAt = now;
    }
    // Both ways of closing stamp closedAt, which stops run() from firing any further timer.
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
    // The answer is queued, not given at once, so the sequence sees it only after the call that
    // started the request has returned.
    void startVersionFetch(const std::string& url) override
    {
        fetches.push_back(url);
        later([this] {
            TransferOutcome outcome;
            // While failures remain, the outcome keeps success false and carries no body.
            if (failingChecks > 0) {
                --failingChecks;
                outcome.resultName = "CONNECT_ERROR";
                outcome.statusText = "UNKNOWN";
            } else {
                outcome.success = true;
                outcome.resultName = "SUCCESS";
                outcome.statusText = "200 OK";
                // The header values keep their leading blank, which is why the log shows two
                // blanks after each colon.
                outcome.headers = {{"content-type", " text/plain"}, {"etag", " \"v\""}};
                outcome.body = serverBody;
            }
            sequence->onVersionFetched(outcome);
        });
    }
    // The download must target kPatchArchiveFile. With holdDownloads set, no answer comes until
    // the test calls onPatchDownloaded.
    void startPatchDownload(const std::string& url, const std::string& file) override
    {
        downloads.push_back(url);
        EXPECT_EQ(file, kPatchArchiveFile);
        if (holdDownloads)
            return;
        later([this, url] {
            TransferOutcome outcome;
            // A URL not in archives fails with 404 while resultName still says SUCCESS. This
            // matches the "iclient status: SUCCESS" log line that the stalled case looks for.
            outcome.success = archives.count(url) > 0;
            outcome.resultName = "SUCCESS";
            outcome.statusText = outcome.success ? "200 OK" : "404 Not Found";
            if (outcome.success) {
                // The archive file is written and its URL remembered, so the extraction that
                // follows knows which scripted archive it is unpacking.
                m_game->write(kPatchArchiveFile, "zip bytes");
                m_lastArchive = url;
            }
            sequence->onPatchDownloaded(outcome);
        });
    }
    void startExtraction(const std::string& archive) override
    {
        // Extraction must start on the downloaded file, and that file must exist.
        EXPECT_EQ(archive, kPatchArchiveFile);
        EXPECT_TRUE(m_game->exists(kPatchArchiveFile));
        if (holdExtractions)
            return;
        later([this] {
            const bool ok = !damagedArchives.count(m_lastArchive);
            // The version file is written under each name set for this archive in
            // versionFileNames, or under "2026OrvVerInfo_New.ver" when none is set. An empty
            // scripted text writes nothing.
            if (ok && !archives[m_lastArchive].empty()) {
                const auto names = versionFileNames.find(m_lastArchive);
                for (const std::string& name : names == versionFileNames.end()
                                                   ? std::vector<std::string>{"2026OrvVerInfo_New.ver"}
                                                   : names->second)
                    m_game->write(name, archives[m_lastArchive] + "\r\n");
            }
            // kNewLauncherFile comes only from an archive that extracted successfully.
            if (ok && archivesWithNewLauncher.count(m_lastArchive))
                m_game->write(kNewLauncherFile, "new launcher");
            sequence->onExtractionFinished(ok);
        });
    }
    void startPacking() override
    {
        // Counted even when the answer is held back.
        ++packings;
        if (finishPackingAtOnce)
            later([this] { sequence->onPackingDone(); });
    }
    void startRepair(const std::string& level, bool quick) override
    {
        repairs.push_back({level, quick});
        // Records whether the window was already ready, which tells a repair that holds the run
        // apart from a quick check running beside a ready window.
        repairReady.push_back(ready);
        if (!holdRepairs)
            later([this] { sequence->onRepairFinished(true, "repaired"); });
    }
    void abortTransfer() override { ++aborts; }
    void stopExtraction() override { ++stops; }
    void stopRepair() override { ++repairStops; }
    // Counts the attempt and reports a successful start according to helperStartsOk.
    bool startSelfUpdateHelper() override
    {
        ++helperStarts;
        return helperStartsOk;
    }
    std::time_t currentTime() override { return calendarNow; }

    // Fires due timers and finished work in time order until nothing is left.
    void run()
    {
        // Bounded at 1000 steps, so a run that never settles fails the test instead of hanging.
        for (int guard = 0; guard < 1000; ++guard) {
            // Queued answers go first, in the order they were queued, before any timer fires. The
            // clock does not move for them.
            if (!m_work.empty()) {
                auto work = m_work.front();
                m_work.erase(m_work.begin());
                work();
                continue;
            }
            // Stops when there is nothing left to do or the window has closed; anything still
            // armed is left for the test to inspect.
            if (m_timers.empty() || closedAt >= 0)
                return;
            // The earliest due timer fires next. On equal times the lower id wins, since the map
            // is walked in id order and only a strictly earlier time replaces the pick.
            auto next = m_timers.begin();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second < next->second)
                    next = it;
            // The clock jumps straight to that due time.
            now = next->second;
            // Timers are one-shot only because the sequence kills them; keep it honest by
            // re-arming as a real window timer would until killed.
            const int id = next->first;
            // A far-off sentinel stands in for the repeating real timer. If the id still holds the
            // sentinel after the tick, the sequence neither killed the timer nor set it again.
            next->second = now + 1000000;
            sequence->onTimer(id);
            if (m_timers.count(id) && m_timers[id] == now + 1000000)
                ADD_FAILURE() << "timer " << id << " was not killed by its tick";
        }
        ADD_FAILURE() << "run did not settle";
    }

    // Must be called before any download or extraction, since both write into this folder.
    void attach(TempGameFolder& game) { m_game = &game; }
    bool timerArmed(int id) const { return m_timers.count(id) > 0; }

private:
    // Appends to the FIFO that run() drains.
    void later(std::function<void()> work) { m_work.push_back(std::move(work)); }

    // Maps each timer id to its virtual due time in milliseconds.
    std::map<int, long long> m_timers;
    std::vector<std::function<void()>> m_work;
    TempGameFolder* m_game = nullptr;
    // URL of the last successful download, read by the extraction's answer.
    std::string m_lastArchive;
};

// A sequence of its own on its own simulated dialog, for one case of a table.
struct CaseRun
{
    // dialog is declared before sequence, so it is constructed first and can be passed as both
    // window and worker. The sequence then gets a pointer to itself back for the answers.
    CaseRun(TempGameFolder& game, const PatchTexts& texts) : sequence(patchState(), texts, dialog, dialog)
    {
        dialog.attach(game);
        dialog.sequence = &sequence;
    }
    // Shows the window and drives the run until it settles or closes.
    void start()
    {
        sequence.onShowWindow();
        dialog.run();
    }

    SimulatedDialog dialog;
    PatchSequence sequence;
};

// Starts each test at level 202612160001 with packing off, the log inside the game folder, and
// fixed texts that the statuses and message boxes are compared with.
class PatchSequenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetPatchState();
        // The log goes into the game folder so tests can read it with log().
        setLauncherLogPathForTesting(m_game.file("SelkaLauncher.log"));
        m_game.write(kInstalledVersionFile, "202612160001");
        // The installed version is read into patchState() from the file just written.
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
        // Ties the fixture's own dialog to its sequence; cases built with caseRun get their own
        // pair instead.
        m_dialog.attach(m_game);
        m_dialog.sequence = &m_sequence;
    }
    // Clears the log path set in SetUp.
    void TearDown() override { setLauncherLogPathForTesting(""); }

    void start()
    {
        m_sequence.onShowWindow();
        m_dialog.run();
    }
    std::string log() const { return m_game.read("SelkaLauncher.log"); }
    // The patch state back at the start of a run from `level`, with an empty log.
    std::unique_ptr<CaseRun> caseRun(bool packing = false, const char* level = "202612160001")
    {
        // Resets the shared patch state and removes the log, so each case's log holds only its own
        // run.
        resetPatchState();
        std::remove(m_game.file("SelkaLauncher.log").c_str());
        m_game.write(kInstalledVersionFile, level);
        EXPECT_EQ(ReadInstalledVersion(patchState()), InstalledVersionRead::Ok);
        patchState().patchBaseUrl = kBase;
        patchState().packingEnabled = packing;
        // Held by pointer because the sequence and its dialog refer to each other's addresses,
        // which must not move once set.
        return std::make_unique<CaseRun>(m_game, m_settings);
    }
    // e.g. archiveUrl("202612160001") is kBase + "202612160001.zip".
    std::string archiveUrl(const char* level) const { return std::string(kBase) + level + ".zip"; }

    TempGameFolder m_game;
    PatchTexts m_settings;
    SimulatedDialog m_dialog;
    // Declared after m_settings and m_dialog, so both exist when it is constructed with them.
    PatchSequence m_sequence{patchState(), m_settings, m_dialog, m_dialog};
};

} // namespace

TEST_F(PatchSequenceTest, EqualVersionsReachReadyAfterOnePointOneSecondsAndLeaveTheVersionFile)
{
    // A tail follows the level. The final assert shows that a run at an equal level leaves the
    // file byte for byte.
    m_game.write(kInstalledVersionFile, "202612160001 untouched tail");
    start();

    EXPECT_TRUE(m_dialog.ready);
    // Ready 1100 virtual milliseconds after the window was shown, with no download.
    EXPECT_EQ(m_dialog.readyAt, 1100);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::Ready);
    EXPECT_TRUE(m_dialog.downloads.empty());
    // Only one request is made, and its t= query is the fixed calendar time.
    EXPECT_EQ(m_dialog.fetches,
              std::vector<std::string>{std::string(kBase) + "2026OrvVerInfo_New.ver?t=1765843200"});
    EXPECT_EQ(m_dialog.statuses, std::vector<std::string>{"ready"});
    ASSERT_FALSE(m_dialog.progress.empty());
    EXPECT_EQ(m_dialog.progress.back(), std::make_pair(1.0f, true));
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001 untouched tail");
    // The log holds the request, each header and the body.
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
    // The server is three levels ahead. Each archive is named after the level it starts from and
    // brings the next level's version file.
    m_dialog.serverBody = "202612160004";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"},
                         {archiveUrl("202612160002"), "202612160003"},
                         {archiveUrl("202612160003"), "202612160004"}};
    start();

    EXPECT_EQ(m_dialog.downloads,
              (std::vector<std::string>{archiveUrl("202612160001"), archiveUrl("202612160002"),
                                        archiveUrl("202612160003")}));
    // DrawTitle is called once per level applied.
    EXPECT_EQ(m_dialog.titleRedraws, 3);
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_STREQ(patchState().installedVersion, "202612160004");
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160004");
    // Neither the downloaded archive nor the extracted version file remains after the run.
    EXPECT_FALSE(m_game.exists(kPatchArchiveFile));
    EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver"));

    const std::string text = log();
    for (const char* line : {"\nDownload: https://data.example/pc/jscs/202612160002.zip\n",
                             "iclient status: SUCCESS\n", "------ Headers ------------------------------\n",
                             "Succeed to extract SelkaPatch.orp from 202612160003.zip\n",
                             "Succeed to read 2026OrvVerInfo_New.ver version : 202612160004\n",
                             "Succeed to update SelkaVerInfo.ver version : 202612160004\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Each level shows downloading then extracting, and the run ends on the ready text.
    EXPECT_EQ(m_dialog.statuses,
              (std::vector<std::string>{"downloading", "extracting", "downloading", "extracting",
                                        "downloading", "extracting", "ready"}));
}

TEST_F(PatchSequenceTest, NineFailedChecksShowTheFailureAfterNineSecondsAndCancel)
{
    // More failures than the run will ever ask for.
    m_dialog.failingChecks = 100;
    start();
    EXPECT_EQ(m_dialog.fetches.size(), 9u);
    // Nine requests, then the failure box and a cancel at 9000 virtual milliseconds.
    EXPECT_EQ(m_dialog.closedAt, 9000);
    EXPECT_TRUE(m_dialog.cancelled);
    EXPECT_EQ(m_dialog.boxes, std::vector<std::string>{"no server"});
    EXPECT_FALSE(patchState().versionFetched);
    size_t errors = 0;
    // Counts occurrences: each search starts one character past the last hit.
    for (size_t at = 0; (at = log().find("Request Error: CONNECT_ERROR UNKNOWN\n", at)) != std::string::npos;
         ++at)
        ++errors;
    EXPECT_EQ(errors, 9u);
}

TEST_F(PatchSequenceTest, EightFailedChecksAreRetriedAndTheCounterStartsAgain)
{
    // Eight failures leave the ninth request to succeed.
    m_dialog.failingChecks = 8;
    start();
    EXPECT_EQ(m_dialog.fetches.size(), 9u);
    EXPECT_TRUE(m_dialog.ready);
    // A success sets the failure counter back to zero.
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
    // The empty script leaves archives empty, so the download fails with 404 and the run stalls
    // without closing. The damaged archive downloads, but its extraction fails, which closes the
    // run.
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
        // Each case re-reads the installed level that SetUp wrote, then builds its own dialog and
        // sequence.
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
        // No timer is left behind that could restart the run after it stopped.
        EXPECT_FALSE(dialog.timerArmed(TIMER_CHECK_VERSION) || dialog.timerArmed(TIMER_NEXT_PATCH) ||
                     dialog.timerArmed(TIMER_EXTRACT_PATCH));
        EXPECT_FALSE(m_game.exists(kPatchArchiveFile));
        EXPECT_NE(log().find(c.logLine), std::string::npos);
        // The installed level stays as it was.
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
    }
}

// An archive that does not name a newer level (no version file, or one the next start could not
// read, or the level it starts from) fails like a damaged one: the level it started from stays
// recorded, and the run neither records the server's level nor fetches the same archive again.
TEST_F(PatchSequenceTest, AnArchiveWithoutAUsableVersionFileFailsAndRecordsNothing)
{
    struct Case
    {
        const char* name;
        const char* archiveText; // "" none
        bool packing;
        const char* staleFile; // a version file an earlier run left in the game folder
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"no version file", "", false, nullptr, "Missing 2026OrvVerInfo_New.ver version"},
        {"no version file, packing on", "", true, nullptr, "Missing 2026OrvVerInfo_New.ver version"},
        {"no version file, an old one lying there", "", false, "202612160005",
         "Missing 2026OrvVerInfo_New.ver version"},
        {"short", "20261216", false, nullptr, "Refused 2026OrvVerInfo_New.ver version : \"20261216\""},
        {"13 characters", "2026121600021", false, nullptr, "Refused"},
        {"the level it starts from", "202612160001", false, nullptr, "Refused"},
        {"the level it starts from, packing on", "202612160001", true, nullptr, "Refused"},
        {"an older level", "202612150001", false, nullptr, "Refused"},
        {"a web page", "<html><body>moved</body></html>", false, nullptr, "Refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run at 202612160001, with packing on or off as the case says.
        const auto run = caseRun(c.packing);
        // A stale file must not stand in for the version file the archive should have brought.
        if (c.staleFile)
            m_game.write("2026OrvVerInfo_New.ver", c.staleFile);
        // The server is far ahead, so only the archive's version file could decide the next step.
        run->dialog.serverBody = "202612160009";
        run->dialog.archives = {{archiveUrl("202612160001"), c.archiveText}};
        run->start();
        EXPECT_EQ(run->sequence.state(), PatchSequence::State::Cancelled);
        EXPECT_TRUE(run->dialog.cancelled);
        EXPECT_EQ(run->dialog.boxes, std::vector<std::string>{"extract failed"});
        // The archive is fetched once; a failed level is not asked for again.
        EXPECT_EQ(run->dialog.downloads, std::vector<std::string>{archiveUrl("202612160001")});
        // Packing never starts after a failed extraction, even when it is enabled.
        EXPECT_EQ(run->dialog.packings, 0);
        EXPECT_FALSE(run->dialog.ready);
        EXPECT_EQ(run->dialog.titleRedraws, 0);
        EXPECT_STREQ(patchState().installedVersion, "202612160001");
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
        // Any stale version file is gone too.
        EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver"));
        EXPECT_FALSE(m_game.exists(kPatchArchiveFile));
        const std::string text = log();
        EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
        EXPECT_NE(text.find(" extraction failed: SelkaPatch.orp(not existed)\n"), std::string::npos) << text;
    }
}

// Levels 202612300001, 202701020001, 202701050001, 202701080001 and a player at the first: the
// run keeps the version file name of its start (2026...), the archives from 2027 levels carry
// the file under 2027... (all an earlier publisher's tool wrote) or under both names. Every
// level is applied in turn and the newest recorded.
TEST_F(PatchSequenceTest, ARunAcrossTheFirstFourCharactersAppliesEveryLevel)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> laterNames; // names the 2027 levels' archives carry
    };
    const std::vector<Case> cases = {
        {"archives carrying their own level's name", {"2027OrvVerInfo_New.ver"}},
        {"archives carrying every earlier level's name",
         {"2026OrvVerInfo_New.ver", "2027OrvVerInfo_New.ver"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run starts at 202612300001, so its version request uses the 2026 name.
        const auto run = caseRun(false, "202612300001");
        SimulatedDialog& dialog = run->dialog;
        dialog.serverBody = "202701080001";
        dialog.archives = {{archiveUrl("202612300001"), "202701020001"},
                           {archiveUrl("202701020001"), "202701050001"},
                           {archiveUrl("202701050001"), "202701080001"}};
        // Only the two 2027 archives carry other names; the first archive keeps the default 2026
        // name.
        dialog.versionFileNames = {{archiveUrl("202701020001"), c.laterNames},
                                   {archiveUrl("202701050001"), c.laterNames}};
        run->start();
        EXPECT_EQ(dialog.downloads,
                  (std::vector<std::string>{archiveUrl("202612300001"), archiveUrl("202701020001"),
                                            archiveUrl("202701050001")}));
        // One version request is made, under the name of the run's start.
        EXPECT_EQ(dialog.fetches,
                  std::vector<std::string>{std::string(kBase) + "2026OrvVerInfo_New.ver?t=1765843200"});
        EXPECT_TRUE(dialog.ready);
        EXPECT_TRUE(dialog.boxes.empty());
        EXPECT_EQ(dialog.titleRedraws, 3);
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202701080001");
        EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver"));
        EXPECT_FALSE(m_game.exists("2027OrvVerInfo_New.ver"));
        // The log names the first name that each 2027 archive carried.
        EXPECT_NE(log().find("Succeed to read " + c.laterNames.front() + " version : 202701080001\n"),
                  std::string::npos)
            << log();
    }
}

// A reply that is no version (after dropping white space at both ends and a byte-order mark)
// is a failed check: retried, and the ninth in a row shows the version-fetch failure. One that
// is a version, however wrapped, drives the run.
TEST_F(PatchSequenceTest, AServerReplyThatIsNoVersionIsAFailedCheck)
{
    struct Case
    {
        const char* name;
        std::string body;
        bool version;
    };
    const std::vector<Case> cases = {
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "202612160002",
         true},
        {"leading line end", "\r\n202612160002", true},
        {"blanks at both ends", "  202612160002 \r\n", true},
        {"a captive portal's page", "<!DOCTYPE html>\n<html><body>Sign in to the network</body></html>",
         false},
        {"short", "20261216\r\n", false},
        {"13 characters", "2026121600021", false},
        {"empty", "", false},
        {"byte-order mark and a web page", "\xEF\xBB\xBF<html></html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = caseRun();
        run->dialog.serverBody = c.body;
        run->dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
        run->start();
        // A reply that passes as a version drives the run once: one request, one download, and
        // ready at the next level.
        if (c.version) {
            EXPECT_EQ(run->dialog.fetches.size(), 1u);
            EXPECT_EQ(run->dialog.downloads, std::vector<std::string>{archiveUrl("202612160001")});
            EXPECT_TRUE(run->dialog.ready);
            EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160002");
            continue;
        }
        // A refused reply behaves like a failed connection: nine requests, no download, the
        // failure box and a close at 9000.
        EXPECT_EQ(run->dialog.fetches.size(), 9u);
        EXPECT_TRUE(run->dialog.downloads.empty());
        EXPECT_EQ(run->dialog.boxes, std::vector<std::string>{"no server"});
        EXPECT_TRUE(run->dialog.cancelled);
        EXPECT_EQ(run->dialog.closedAt, 9000);
        EXPECT_FALSE(patchState().versionFetched);
        // The server version stays at the installed level.
        EXPECT_STREQ(patchState().serverVersion, "202612160001");
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
        const std::string text = log();
        size_t errors = 0;
        for (size_t at = 0; (at = text.find("Request Error: the reply is not a version of 12 characters\n",
                                            at)) != std::string::npos;
             ++at)
            ++errors;
        EXPECT_EQ(errors, 9u) << text;
    }
}

// What most editors and `echo` write: the version and a line end. The run stops at that level
// instead of asking for an archive after it.
TEST_F(PatchSequenceTest, AServerVersionWithALineEndOrBlanksEndsAtItsLevel)
{
    for (const char* end : {"\n", "\r\n", "  ", " \t\r\n\n"}) {
        // Prints the line end visibly in the failure trace.
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const auto run = caseRun();
        // The server's level is the one the single archive brings. With the ends dropped, the run
        // stops there.
        run->dialog.serverBody = std::string("202612160002") + end;
        run->dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
        run->start();
        // One download only: no archive is asked for at 202612160002.
        EXPECT_EQ(run->dialog.downloads, std::vector<std::string>{archiveUrl("202612160001")});
        EXPECT_EQ(run->sequence.state(), PatchSequence::State::Ready);
        EXPECT_TRUE(run->dialog.boxes.empty());
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160002");
    }
}

// An older level than the installed one never reaches the installed file at the end of a run
// with packing.
TEST_F(PatchSequenceTest, PackingRunKeepsTheVersionFileForAnUnusableServerVersion)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* logLine;
    };
    // A server level older than the installed one.
    const std::vector<Case> cases = {
        {"older", "202612160000", "is older than the installed 202612160001\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = caseRun(true);
        run->dialog.serverBody = c.body;
        run->start();
        // Packing still runs once, without any download, and the run becomes ready.
        EXPECT_EQ(run->dialog.packings, 1);
        EXPECT_TRUE(run->dialog.downloads.empty());
        EXPECT_TRUE(run->dialog.ready);
        EXPECT_TRUE(run->dialog.boxes.empty());
        // The installed file keeps the newer installed level.
        EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
    }
}

TEST_F(PatchSequenceTest, ANewLauncherInAPatchEndsTheRunWithTheSelfUpdateResult)
{
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    // The only archive also delivers a new launcher file.
    m_dialog.archivesWithNewLauncher.insert(archiveUrl("202612160001"));
    start();
    // The dialog ends with result 10 instead of becoming ready.
    EXPECT_EQ(m_dialog.endResult, 10);
    EXPECT_EQ(m_dialog.helperStarts, 1);
    EXPECT_FALSE(m_dialog.ready);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::SelfUpdate);
    // The new level is recorded before the run hands over.
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160002");
}

// A new launcher copy goes to the helper, which the run starts before its window ends. One the
// helper failed with is not handed over again until a retry is due (three tries a minute or more
// apart, then one a day): meanwhile the run becomes ready and its status line says what went
// wrong. A copy a patch of this run delivered (another size) is handed over whatever the marker
// of the earlier one says. A helper that does not start is a failed try too: the run becomes
// ready with that failure, recorded in the marker.
TEST_F(PatchSequenceTest, ANewLauncherCopyIsHandedOverWhenDueElseTheRunIsReadyWithTheFailure)
{
    // All try times count back from the fixed calendar time the dialog reports.
    const std::time_t now = SimulatedDialog::kNow;
    const char* const missing =
        "The launcher was not updated: Hastor is missing. Reinstalling the game mends it.";
    const char* const unstartable =
        "The launcher was not updated: Hastor could not be started. Reinstalling the game mends it.";
    struct Case
    {
        const char* name;
        std::vector<std::time_t> failedTries; // recorded for the delivered copy before the run
        bool patchDeliversACopy;
        bool helperPresent;
        bool helperStarts;
        bool handedOver;
        const char* status; // the status line once ready
        int triesAfter;     // recorded in the marker after the run (0: none holds)
    };
    // e.g. "one try 30 s ago": the last try is under a minute old, so the copy is not handed over,
    // the status shows the recorded failure and the count stays 1. In "a try due, the helper
    // missing", the try happens, the missing helper counts as a failure and the count becomes 2.
    const std::vector<Case> cases = {
        {"one try 30 s ago", {now - 30}, false, true, true, false, "The copy failed.", 1},
        {"one try 2 min ago", {now - 120}, false, true, true, true, nullptr, 1},
        {"two tries, the last 2 min ago", {now - 600, now - 120}, false, true, true, true, nullptr, 2},
        {"three tries, the last 2 h ago",
         {now - 9000, now - 8000, now - 7200},
         false,
         true,
         true,
         false,
         "The copy failed.",
         3},
        {"three tries, the last a day ago",
         {now - 90000, now - 88000, now - 86400},
         false,
         true,
         true,
         true,
         nullptr,
         3},
        {"a try 30 s ago, a new copy delivered", {now - 30}, true, true, true, true, nullptr, 0},
        {"no try yet, the helper missing", {}, false, false, false, false, missing, 1},
        {"no try yet, the helper does not start", {}, false, true, false, false, unstartable, 1},
        {"a try due, the helper missing", {now - 120}, false, false, false, false, missing, 2},
        {"a try 30 s ago, the helper missing", {now - 30}, false, false, false, false, "The copy failed.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a marker or a helper.
        std::remove(m_game.file("Tolvane.new.failed").c_str());
        std::remove(m_game.file("Hastor").c_str());
        if (c.helperPresent)
            m_game.write("Hastor", "helper");
        // This copy is on disk before the run. A patch that delivers a copy replaces it with other
        // content.
        m_game.write(kNewLauncherFile, "an older delivery");
        // Writes the marker for that copy, once per earlier failed try, at the given time.
        for (std::time_t at : c.failedTries)
            ASSERT_TRUE(platform::recordUpdateFailure(m_game.file(kNewLauncherFile), "The copy failed.", at));
        const auto run = caseRun();
        SimulatedDialog& dialog = run->dialog;
        dialog.helperStartsOk = c.helperStarts;
        dialog.serverBody = "202612160002";
        dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
        if (c.patchDeliversACopy)
            dialog.archivesWithNewLauncher.insert(archiveUrl("202612160001"));
        run->start();
        const platform::UpdateMarker marker = platform::readUpdateMarker(m_game.file(kNewLauncherFile));
        // An unmarked copy counts as zero tries.
        EXPECT_EQ(marker.marked ? marker.tries : 0, c.triesAfter);
        if (c.handedOver) {
            EXPECT_EQ(run->sequence.state(), PatchSequence::State::SelfUpdate);
            EXPECT_FALSE(dialog.ready);
            EXPECT_EQ(dialog.helperStarts, 1);
            EXPECT_EQ(dialog.endResult, kResultSelfUpdate);
            continue;
        }
        EXPECT_EQ(run->sequence.state(), PatchSequence::State::Ready);
        EXPECT_TRUE(dialog.ready);
        EXPECT_EQ(dialog.endResult, 0);
        ASSERT_FALSE(dialog.statuses.empty());
        EXPECT_EQ(dialog.statuses.back(), c.status);
        EXPECT_EQ(marker.failure, c.status);
        // Compares pointers, which holds because the cases use these very variables.
        if (c.status == missing || c.status == unstartable) {
            EXPECT_EQ(dialog.helperStarts, 1);
            // A failed start is recorded at the current calendar time.
            EXPECT_EQ(marker.lastTry, now);
            EXPECT_NE(log().find(std::string(c.status) + "\n"), std::string::npos) << log();
        } else {
            EXPECT_EQ(dialog.helperStarts, 0);
            // When no try is made, the log gives the count and the recorded reason.
            EXPECT_NE(log().find("Self-update of Tolvane.new failed " + std::to_string(c.triesAfter) +
                                 " time(s), not tried again yet: The copy failed.\n"),
                      std::string::npos)
                << log();
        }
    }
}

// A marker the helper had to leave empty (the disk was full) holds for the copy that is there:
// the run shows that the reason is unknown, and hands the copy over once a minute has passed.
TEST_F(PatchSequenceTest, AnEmptyMarkerShowsTheUnrecordedFailure)
{
    // The helper is present, a copy is delivered, and an empty marker lies beside it.
    m_game.write("Hastor", "helper");
    m_game.write(kNewLauncherFile, "a delivery");
    m_game.write("Tolvane.new.failed", "");
    // The empty marker's time is its modification time, on the real calendar.
    m_dialog.calendarNow = std::time(nullptr) + 50;
    start();
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_EQ(m_dialog.helperStarts, 0);
    // The status names a failure whose reason was never recorded.
    EXPECT_EQ(m_dialog.statuses.back(), platform::kUnrecordedUpdateFailure);

    const auto later = caseRun();
    // At 70 s, more than a minute has passed since the marker's time, so a second run hands the
    // copy over.
    later->dialog.calendarNow = std::time(nullptr) + 70;
    later->start();
    EXPECT_EQ(later->dialog.helperStarts, 1);
    EXPECT_EQ(later->dialog.endResult, kResultSelfUpdate);
}

TEST_F(PatchSequenceTest, PackingFollowsThePatchesAndItsEndFinishesTheRun)
{
    // Packing is on, and it is left running after it starts.
    patchState().packingEnabled = true;
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    m_dialog.finishPackingAtOnce = false;
    start();
    EXPECT_EQ(m_dialog.packings, 1);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::Packing);
    EXPECT_EQ(m_dialog.statuses.back(), "packing");
    // Progress restarts at zero without a full redraw.
    EXPECT_EQ(m_dialog.progress.back(), std::make_pair(0.0f, false));
    // The start line names the level that packing runs at.
    EXPECT_NE(log().find("Starting Pack3DData..., version : 202612160002\n"), std::string::npos);
    EXPECT_FALSE(m_dialog.ready);

    // The installed version file is rewritten even though it already holds this level.
    m_game.write(kInstalledVersionFile, "202612160002 stale");
    // The test ends packing itself.
    m_sequence.onPackingDone();
    EXPECT_TRUE(m_dialog.ready);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160002");
}

TEST_F(PatchSequenceTest, EqualVersionsWithPackingPackWithoutTheStartLine)
{
    // Equal levels, with packing on.
    patchState().packingEnabled = true;
    start();
    EXPECT_EQ(m_dialog.packings, 1);
    EXPECT_TRUE(m_dialog.ready);
    // With no patch applied, the start line is not logged.
    EXPECT_EQ(log().find("Starting Pack3DData"), std::string::npos);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
}

TEST_F(PatchSequenceTest, ClosingDuringADownloadAbortsItAndIgnoresItsLateResult)
{
    m_dialog.serverBody = "202612160002";
    // The download stays in flight.
    m_dialog.holdDownloads = true;
    start();
    ASSERT_EQ(m_sequence.state(), PatchSequence::State::Downloading);
    EXPECT_TRUE(m_sequence.transferInFlight());
    // Closing aborts the transfer once.
    m_sequence.cancel();
    EXPECT_EQ(m_dialog.aborts, 1);
    TransferOutcome aborted;
    // The late answer that an aborted transfer produces.
    aborted.resultName = "ABORTED_BY_CALLBACK";
    m_sequence.onPatchDownloaded(aborted);
    EXPECT_EQ(m_sequence.state(), PatchSequence::State::Cancelled);
    // No failure box is shown for a transfer the run itself aborted.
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
        {"finished, no version file in the archive", true, "", "202612160001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the state and removes any version file an earlier case left.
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
        // The run stops in Extracting with the extraction still open.
        dialog.holdExtractions = true;
        sequence.onShowWindow();
        dialog.run();
        ASSERT_EQ(sequence.state(), PatchSequence::State::Extracting);

        // Closing stops the extraction once.
        sequence.cancel();
        EXPECT_EQ(dialog.stops, 1);
        // What the extraction left: the archive's version file when it finished.
        if (c.finished && *c.archiveText)
            m_game.write("2026OrvVerInfo_New.ver", std::string(c.archiveText) + "\r\n");
        // A late delivery through the window's path changes nothing; the close path records.
        sequence.onExtractionFinished(c.finished);
        // Called twice: the second call must change nothing.
        sequence.finishExtractionAfterClose(c.finished);
        sequence.finishExtractionAfterClose(c.finished);
        EXPECT_EQ(m_game.read(kInstalledVersionFile), c.versionFile);
        // A stopped extraction keeps the archive; a finished one removes it, with or without a
        // version file.
        EXPECT_EQ(m_game.exists(kPatchArchiveFile), c.archiveKept);
        EXPECT_EQ(sequence.state(), PatchSequence::State::Cancelled);
        EXPECT_TRUE(dialog.boxes.empty());
        EXPECT_FALSE(dialog.timerArmed(TIMER_NEXT_PATCH));
        // No next level is fetched after the close.
        EXPECT_EQ(dialog.downloads.size(), 1u);
    }
}

TEST_F(PatchSequenceTest, ClosingBeforeTheExtractionStartsStopsNothingAndRecordsNothing)
{
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    // The download is held so the test can deliver it by hand.
    m_dialog.holdDownloads = true;
    start();
    m_dialog.holdDownloads = false;
    // The test writes the archive that the held download never wrote.
    m_game.write(kPatchArchiveFile, "zip bytes");
    TransferOutcome done;
    done.success = true;
    done.resultName = "SUCCESS";
    m_sequence.onPatchDownloaded(done);
    // The extraction waits on its timer and has not started yet.
    ASSERT_TRUE(m_dialog.timerArmed(TIMER_EXTRACT_PATCH));
    m_sequence.cancel();
    // There is no extraction to stop, and cancel kills the waiting timer.
    EXPECT_EQ(m_dialog.stops, 0);
    EXPECT_FALSE(m_dialog.timerArmed(TIMER_EXTRACT_PATCH));
    // With no extraction started, nothing is recorded, even for a reported success.
    m_sequence.finishExtractionAfterClose(true);
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612160001");
}

TEST_F(PatchSequenceTest, ASecondShowAfterTheCheckChangesNothing)
{
    start();
    ASSERT_TRUE(m_dialog.ready);
    // A second show once the run is ready.
    m_sequence.onShowWindow();
    m_dialog.run();
    // No second version request is made.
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
    // A repair on the command line holds the window not ready. A quick check runs with the window
    // ready. Asking for both gives the full repair, and with packing the quick check follows it.
    const std::vector<Case> cases = {
        {"neither", false, false, false, {}, true},
        {"a repair asked for on the command line", true, false, false, {{"202612160003", false}}, false},
        {"the quick check at every start", false, true, false, {{"202612160003", true}}, true},
        {"both: the full check", true, true, false, {{"202612160003", false}}, false},
        {"after packing", false, true, true, {{"202612160003", true}}, true},
    };
    for (const Case& c : cases) {
        auto run = caseRun(c.packing);
        // Set after caseRun, which resets the patch state.
        patchState().repairAtStart = c.repairAtStart;
        patchState().quickCheckAtStart = c.quickCheck;
        // Two archives take the run from 202612160001 to 202612160003, the level at which every
        // repair is asked for.
        run->dialog.serverBody = "202612160003";
        run->dialog.archives = {{archiveUrl("202612160001"), "202612160002"},
                                {archiveUrl("202612160002"), "202612160003"}};
        // Repairs never answer on their own.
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
        // The status shows the repair text while it runs.
        EXPECT_EQ(run->dialog.statuses.back(), m_settings.textRepair) << c.what;
        // Asking again while one runs changes nothing.
        run->sequence.requestRepair();
        EXPECT_EQ(run->dialog.repairs.size(), 1u) << c.what;

        // A failed repair's message becomes the status, and the window is ready whichever kind
        // ran.
        run->sequence.onRepairFinished(false, "2 files could not be repaired");
        EXPECT_TRUE(run->dialog.ready) << c.what;
        EXPECT_EQ(run->dialog.statuses.back(), "2 files could not be repaired") << c.what;
        EXPECT_EQ(run->sequence.state(), PatchSequence::State::Ready) << c.what;
        EXPECT_FALSE(run->sequence.repairRunning()) << c.what;
        // A late second report is ignored.
        run->sequence.onRepairFinished(true, "late");
        EXPECT_EQ(run->dialog.statuses.back(), "2 files could not be repaired") << c.what;
        // A repair that ends on its own is not stopped.
        EXPECT_EQ(run->dialog.repairStops, 0) << c.what;
    }
    // Closing the window during a repair or a quick check stops it; starting the game drops a
    // quick check, whose late end then changes nothing.
    for (const bool repairAtStart : {true, false}) {
        auto run = caseRun();
        patchState().repairAtStart = repairAtStart;
        // Exactly one of the two kinds runs in each pass.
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
        // A quick check ran beside a ready window, which closing leaves ready; a repair at start
        // never made the window ready.
        EXPECT_EQ(run->dialog.ready, !repairAtStart) << repairAtStart;
    }
    auto run = caseRun();
    patchState().quickCheckAtStart = true;
    run->dialog.holdRepairs = true;
    run->start();
    ASSERT_TRUE(run->sequence.quickCheckRunning());
    // Starting the game drops the quick check, which stops it once.
    run->sequence.dropQuickCheck();
    EXPECT_EQ(run->dialog.repairStops, 1);
    EXPECT_FALSE(run->sequence.quickCheckRunning());
    EXPECT_EQ(run->sequence.state(), PatchSequence::State::Ready);
    run->sequence.onRepairFinished(false, "after the start");
    // The late end of a dropped check does not reach the status line.
    EXPECT_NE(run->dialog.statuses.back(), "after the start");
    EXPECT_NE(log().find("Quick check dropped"), std::string::npos) << log();
}

TEST_F(PatchSequenceTest, TheRepairButtonRepairsOnlyAReadyRunAndReturnsToReady)
{
    // The held download keeps the first run in Downloading.
    m_dialog.holdDownloads = true;
    m_dialog.serverBody = "202612160002";
    m_dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
    start();
    ASSERT_EQ(m_sequence.state(), PatchSequence::State::Downloading);
    m_sequence.requestRepair();
    // No repair starts while a download is running.
    EXPECT_TRUE(m_dialog.repairs.empty());

    m_dialog.holdDownloads = false;
    // A second run, at equal levels, reaches ready.
    auto run = caseRun();
    run->start();
    ASSERT_TRUE(run->dialog.ready);
    // Cleared so the assert below sees the repair make the window ready again.
    run->dialog.ready = false;
    run->sequence.requestRepair();
    run->dialog.run();
    // A full repair at the installed level.
    EXPECT_EQ(run->dialog.repairs, (std::vector<std::pair<std::string, bool>>{{"202612160001", false}}));
    EXPECT_TRUE(run->dialog.ready);
    EXPECT_EQ(run->dialog.statuses.back(), "repaired");
    // Progress is full, with a full redraw, after the repair.
    EXPECT_EQ(run->dialog.progress.back(), std::make_pair(1.0f, true));
}

TEST_F(PatchSequenceTest, AnArchiveKeptFromAnEarlierRunIsLeftToAResumableDownload)
{
    for (const bool resume : {false, true}) {
        auto run = caseRun();
        // The setting decides whether an archive on disk is kept for the download.
        patchState().resumeDownloads = resume;
        run->dialog.serverBody = "202612160002";
        run->dialog.archives = {{archiveUrl("202612160001"), "202612160002"}};
        run->dialog.holdDownloads = true;
        // The whole archive, kept when the window closed during its extraction.
        m_game.write(kPatchArchiveFile, "whole archive");
        // The note beside the archive, which a resumable download reads.
        m_game.write(std::string(kPatchArchiveFile) + ".partial.info", "url\nvalidator\n");
        run->start();
        ASSERT_EQ(run->sequence.state(), PatchSequence::State::Downloading) << resume;
        // Without resumable downloads, the kept archive is removed before the new download; with
        // them, it stays so the download can continue.
        EXPECT_EQ(m_game.exists(kPatchArchiveFile), resume) << resume;
        // Once extracted, the archive goes with its note.
        m_game.write(kPatchArchiveFile, "zip bytes");
        // A successful download outcome, after which the archive is extracted.
        run->sequence.onPatchDownloaded({true, "SUCCESS", "200 OK", {}, "", {}});
        run->dialog.run();
        // After the extraction, both the archive and its note are gone.
        EXPECT_FALSE(m_game.exists(kPatchArchiveFile)) << resume;
        EXPECT_FALSE(m_game.exists(std::string(kPatchArchiveFile) + ".partial.info")) << resume;
    }
}

TEST(PatchBaseUrl, RootPcAndTheChannelFolder)
{
    // The channel becomes a folder under pc/, followed by a slash.
    EXPECT_EQ(MakePatchBaseUrl("https://data.example/", "zazoru"), "https://data.example/pc/zazoru/");
    // The channel "test" maps to the Selka folder.
    EXPECT_EQ(MakePatchBaseUrl("https://data.example/", "test"), "https://data.example/pc/Selka/");
}
