/*
 * Links the patch sequence to the window, one worker thread and the patch, repair, extraction and
 * packing routines. The sequence calls start methods here, and each job runs on the worker; its
 * result comes back as a closure that runs on the window thread. Only one worker exists at a time,
 * because each new job first joins the previous one. The shared flag m_alive lets late closures
 * see that the run is gone, and m_gone lets the packing thread's callbacks see it too. m_request,
 * guarded by m_requestMutex, lets abortTransfer reach the transfer in flight.
 */
#include "launcher/PatchRun.h"

#include "launcher/LauncherUi.h"
#include "launcher/TolvaneApp.h"
#include "patch/LauncherLog.h"
#include "patch/download/DownloadRate.h"
#include "patch/download/PatchDownload.h"
#include "patch/extract/ExtractPatch.h"
#include "patch/launch/ClientLaunch.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/repair/RepairRun.h"
#include "patch/sequence/PatchState.h"
#include "platform/GamePath.h"
#include "platform/Process.h"

#include <chrono>
#include <future>
#include <mutex>

namespace {

// What the deployment asks of its patch host, as the settings read it.
PatchHostPolicy hostPolicy()
{
    // Built again on each call, so it picks up the key and resume setting that patchState holds at
    // that moment.
    PatchHostPolicy policy;
    policy.publicKey = patchState().patchPublicKey;
    policy.resume = patchState().resumeDownloads;
    return policy;
}

} // namespace

PatchRun::PatchRun(PatchRunWindow& window, CTolvaneApp& app, Clock clock)
    : m_window(window), m_app(app), m_clock(std::move(clock)),
      m_sequence(patchState(), app.settings(), window, *this)
{
}

// The order matters. m_alive is cleared first, so closures already queued on the window thread do
// nothing. m_gone lets runOnWindowAndWait stop waiting. Cancelling before the join lets a running
// job end, and the worker must be joined before the members it uses go away.
PatchRun::~PatchRun()
{
    *m_alive = false;
    m_gone->store(true);
    m_sequence.cancel();
    if (m_worker.joinable())
        m_worker.join();
    // What the worker delivered and the window no longer took: only an extraction's end counts.
    if (m_extracted)
        m_sequence.finishExtractionAfterClose(*m_extracted);
    // The packing thread may be waiting for this window; with m_gone set it stops waiting.
    if (patchState().packingObserver == this)
        patchState().packing.wait();
}

void PatchRun::OnShowWindow()
{
    m_sequence.onShowWindow();
}

void PatchRun::OnTimer(int id)
{
    m_sequence.onTimer(id);
}

void PatchRun::OnOK()
{
    // The start button counts only in the ready state (not while a repair runs).
    if (m_sequence.state() != PatchSequence::State::Ready)
        return;
    // A quick check still under way is dropped; it stops before its next request or file, and
    // it must have ended before the client starts (the engine it may be reading packs with is
    // freed then).
    if (m_sequence.quickCheckRunning()) {
        m_sequence.dropQuickCheck();
        if (m_worker.joinable())
            m_worker.join();
    }
    // Whatever LaunchClient returns becomes the dialog's result. Any message it needs goes through
    // showBox, owned by the main dialog.
    m_window.EndDialog(LaunchClient(m_app, [this](const std::string& text) { showBox(text); }));
}

void PatchRun::OnRepair()
{
    m_sequence.requestRepair();
}

void PatchRun::startRepair(const std::string& level, bool quick)
{
    PatchRunWindow* window = &m_window;
    // Cleared so that a stopRepair from an earlier run does not stop this one at once.
    m_stopRepair.store(false);
    patch::RepairRunOptions options;
    options.patchFolderUrl = patchState().patchBaseUrl;
    options.level = level;
    options.connection.caFile = patchState().caFile;
    options.policy = hostPolicy();
    options.quick = quick;
    options.stop = &m_stopRepair;
    // The bar follows the check, then the fetch; the status line shows the speed and the time
    // left of each.
    const std::string pattern = m_app.texts().textRepairRate;
    // The progress function is copied and called on the worker. Shared pointers let every copy
    // keep one rate, stage and start time.
    auto rate = std::make_shared<DownloadRate>();
    auto stage = std::make_shared<patch::RepairRunProgress::Stage>(patch::RepairRunProgress::Stage::Checking);
    const auto started =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    options.progress = [this, window, pattern, rate, stage,
                        started](const patch::RepairRunProgress& progress) {
        // A new stage starts the rate and clock again, so the fetch speed is not averaged with the
        // check. For example, after checking 500 of 500 the bar jumps back to 0 of 20 fetched.
        if (progress.stage != *stage) {
            *stage = progress.stage;
            *rate = DownloadRate();
            *started = std::chrono::steady_clock::now();
        }
        // A zero total gives no fraction and no rate, which avoids dividing by zero.
        if (progress.total == 0)
            return;
        window->PostProgress(
            static_cast<float>(static_cast<double>(progress.done) / static_cast<double>(progress.total)));
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - *started;
        if (!pattern.empty() && rate->sample(static_cast<int64_t>(progress.done),
                                             static_cast<int64_t>(progress.total), seconds.count())) {
            const std::string text = ExpandDownloadRateText(pattern, *rate);
            window->RunOnWindowThread(
                [this, alive = m_alive, text] {
                    // The text is posted without waiting. It is shown only if the run still exists
                    // and the repair still runs, so a late figure does not cover the next status.
                    if (*alive && m_sequence.repairRunning())
                        m_window.SetStatusText(text);
                },
                false);
        }
    };
    const PatchTexts& texts = m_app.texts();
    runOnWorker([this, options, texts] {
        patch::RepairRunReport report;
        const bool ok = patch::RunRepair(options, report);
        std::string status;
        // A report with a problem gives the failed text. Otherwise a false result gives the
        // incomplete text, and any damaged files give the done text. A clean run with nothing
        // damaged passes an empty status.
        if (!report.problem.empty())
            status = texts.textRepairFailed;
        else if (!ok)
            status = texts.textRepairIncomplete;
        else if (!report.damaged.empty())
            status = texts.textRepairDone;
        return std::function<void()>([this, ok, status] { m_sequence.onRepairFinished(ok, status); });
    });
}

void PatchRun::showBox(const std::string& text)
{
    m_app.ui().messageBox(text, m_app.settings().msgCaption, MessageBoxOwner::MainDialog);
}

void PatchRun::messageBox(const std::string& text)
{
    showBox(text);
}

bool PatchRun::startSelfUpdateHelper()
{
    return m_app.startHelper();
}

std::time_t PatchRun::currentTime()
{
    // Tests can inject a clock. Without one, the current system time is used.
    return m_clock ? m_clock() : std::time(nullptr);
}

std::unique_ptr<HttpRequest> PatchRun::makeRequest(const std::string& url)
{
    auto request = std::make_unique<HttpRequest>(url);
    request->caFile = patchState().caFile;
    return request;
}

// Joining first blocks the calling thread until any earlier job ends. Then the single m_worker can
// be replaced without losing a joinable thread.
void PatchRun::runOnWorker(std::function<std::function<void()>()> work)
{
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread([this, work = std::move(work), alive = m_alive] {
        // The work runs on the worker. The closure it returns is posted to the window thread
        // without waiting, and it is skipped there once m_alive is false.
        std::function<void()> deliver = work();
        m_window.RunOnWindowThread(
            [alive, deliver = std::move(deliver)] {
                if (*alive)
                    deliver();
            },
            false);
    });
}

void PatchRun::runTransfer(std::shared_ptr<HttpRequest> request,
                           void (PatchSequence::*deliver)(const TransferOutcome&), Perform perform)
{
    {
        // m_request is published before the worker starts, so abortTransfer can reach it while the
        // transfer is still being set up. The shared_ptr captured below keeps the request alive
        // until perform returns.
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_request = request.get();
    }
    runOnWorker([this, request, deliver, perform] {
        const TransferOutcome outcome = perform(*request);
        // The result the log keeps for a refused certificate says only "UNKNOWN_ERROR": which
        // check failed is what the publisher needs to mend the host.
        if (outcome.error.code == network::ErrorCode::TlsFailure)
            WriteLauncherLog("TLS failure: %s\n", outcome.error.message.c_str());
        {
            // It is cleared under the same mutex before delivery, so abortTransfer never touches a
            // request whose transfer has ended.
            std::lock_guard<std::mutex> lock(m_requestMutex);
            m_request = nullptr;
        }
        // The member pointer chooses which handler receives the outcome, for example
        // onVersionFetched or onPatchDownloaded.
        return [this, outcome, deliver] { (m_sequence.*deliver)(outcome); };
    });
}

void PatchRun::startVersionFetch(const std::string& url)
{
    // On a signed host a refused version text is a failed check like any other (retried,
    // reported after the ninth).
    const std::string name = signedName(patchState().serverVersionFileName);
    runTransfer(makeRequest(url), &PatchSequence::onVersionFetched,
                [name, policy = hostPolicy()](HttpRequest& r) {
                    std::string refusal;
                    // The cap is set on the request before the fetch, so an oversized body ends as
                    // a TOO_LARGE result instead of being read whole.
                    r.maxBodyBytes = kVersionTextMaxBytes;
                    const TransferOutcome outcome = FetchVersionText(r, name, policy, refusal);
                    if (outcome.resultName == "TOO_LARGE")
                        WriteLauncherLog("Version text refused: over %llu bytes\n",
                                         static_cast<unsigned long long>(kVersionTextMaxBytes));
                    if (!refusal.empty())
                        WriteLauncherLog("Signature refused: %s (%s)\n", name.c_str(), refusal.c_str());
                    return outcome;
                });
}

std::string PatchRun::signedName(const std::string& file) const
{
    // MakePatchBaseUrl is given an empty base and the channel, and the file name is appended. This
    // is the name checked against signatures for the version text and the archive.
    return MakePatchBaseUrl(std::string(), patchState().channel) + file;
}

void PatchRun::showDownloadRate(const std::string& text)
{
    m_window.RunOnWindowThread(
        [this, alive = m_alive, text] {
            // A figure that arrives after the download ended must not cover the next status.
            if (*alive && m_sequence.state() == PatchSequence::State::Downloading)
                m_window.SetStatusText(text);
        },
        false);
}

void PatchRun::startPatchDownload(const std::string& url, const std::string& file)
{
    std::shared_ptr<HttpRequest> request = makeRequest(url);
    // The archive is written to the path resolved in the game folder, not to the bare file name.
    const std::string target = platform::resolveGamePath(file);
    PatchRunWindow* window = &m_window;
    const std::string rateText = m_app.texts().textDownloadRate;
    auto rate = std::make_shared<DownloadRate>();
    const auto started = std::chrono::steady_clock::now();
    request->progress = [this, window, rateText, rate, started](int64_t total, int64_t downloaded, int64_t,
                                                                int64_t) {
        if (total > 0)
            window->PostProgress(
                static_cast<float>(static_cast<double>(downloaded) / static_cast<double>(total)));
        // Measured from the first report that knows the size: a resumed download then counts
        // only what arrives now, not what an earlier attempt kept.
        if (!rateText.empty() && total > 0) {
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
            if (rate->sample(downloaded, total, seconds.count()))
                showDownloadRate(ExpandDownloadRateText(rateText, *rate));
        }
        return true;
    };
    // Reset before the transfer, so the later signature check in startExtraction never sees the
    // record of an earlier download. The worker fills it, and extraction reads it on a later
    // worker, after runOnWorker's join.
    m_archive = ArchiveDownload();
    runTransfer(std::move(request), &PatchSequence::onPatchDownloaded,
                [this, target, policy = hostPolicy()](HttpRequest& r) {
                    m_archive = DownloadPatchArchive(r, target, policy);
                    // The result's name alone does not say that the disk is full.
                    if (!m_archive.complete && m_archive.response.error)
                        WriteLauncherLog("Download error: %s\n", m_archive.response.error.message.c_str());
                    if (m_archive.resumedFrom > 0)
                        WriteLauncherLog("Resumed at byte %lld\n",
                                         static_cast<long long>(m_archive.resumedFrom));
                    return m_archive.outcome();
                });
}

void PatchRun::abortTransfer()
{
    // The lock keeps the transfer from clearing m_request while abort is called on it.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (m_request)
        m_request->abort();
}

void PatchRun::stopExtraction()
{
    m_stopExtraction.store(true);
}

void PatchRun::stopRepair()
{
    m_stopRepair.store(true);
}

void PatchRun::startExtraction(const std::string& archive)
{
    PatchRunWindow* window = &m_window;
    // Cleared so that the destructor finishes only an extraction result from this run.
    m_extracted.reset();
    const std::string name = signedName(std::string(patchState().installedVersion) + ".zip");
    runOnWorker([window, archive, this, name, policy = hostPolicy()] {
        std::string reason;
        // A failed signature check ends as a failed extraction, and nothing is unpacked.
        if (!VerifyPatchArchive(platform::resolveGamePath(archive), name, m_archive, policy, reason)) {
            WriteLauncherLog("%d signature check failed: %s (%s)\n", static_cast<int>(platform::tickCount()),
                             name.c_str(), reason.c_str());
            return extractionDone(false);
        }
        ExtractOptions options;
        options.progress = [window](float fraction) { window->PostProgress(fraction); };
        options.stop = &m_stopExtraction;
        options.logFailureReason = true;
        return extractionDone(ExtractPatch(platform::resolveGamePath(archive), std::string(), options));
    });
}

std::function<void()> PatchRun::extractionDone(bool ok)
{
    // The result is stored on the worker thread. The returned closure reads and clears it on the
    // window thread, and the destructor finishes it if that closure never runs.
    m_extracted = ok;
    return [this] {
        const bool result = *m_extracted;
        m_extracted.reset();
        m_sequence.onExtractionFinished(result);
    };
}

void PatchRun::startPacking()
{
    PatchState& state = patchState();
    // The window is marked busy before the thread starts, so the flag is already set when the
    // thread's packingDone clears it.
    m_window.SetPackingRunning(true);
    if (!StartPacking(state, *this)) {
        // No thread means no end message either: the run finishes as packing would have.
        m_window.SetPackingRunning(false);
        m_sequence.onPackingDone();
    }
}

void PatchRun::runOnWindowAndWait(std::function<void()> task)
{
    // The promise is fulfilled even when the run is gone, so a waiter never misses the wake-up.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    m_window.RunOnWindowThread(
        [alive = m_alive, task = std::move(task), done] {
            if (*alive)
                task();
            done->set_value();
        },
        false);
    const std::shared_ptr<std::atomic<bool>> gone = m_gone;
    // The wait polls every 50 ms instead of blocking. If the run is destroyed and the task never
    // runs, m_gone lets the packing thread return.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (gone->load())
            return;
    }
}

void PatchRun::packingProgress(unsigned done, unsigned total)
{
    if (m_gone->load())
        return;
    // A zero total reports 0. For example, 3 of 12 done posts 0.25.
    m_window.PostProgress(total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total));
}

void PatchRun::createExecutiveFailed()
{
    if (m_gone->load())
        return;
    runOnWindowAndWait([this] { showBox(m_app.settings().msgFailedCreateExecutive); });
}

void PatchRun::packingDone()
{
    if (m_gone->load())
        return;
    // The running flag is cleared and the sequence is told on the window thread, and the packing
    // thread waits for that unless the run goes away.
    runOnWindowAndWait([this] {
        m_window.SetPackingRunning(false);
        m_sequence.onPackingDone();
    });
}
