#include "launcher/PatchRun.h"

#include "launcher/LauncherHost.h"
#include "launcher/TolvaneApp.h"
#include "network/HttpClient.h"
#include "patch/ClientLaunch.h"
#include "patch/DownloadRate.h"
#include "patch/ExtractPatch.h"
#include "patch/LauncherLog.h"
#include "patch/PatchSignature.h"
#include "patch/PatchState.h"
#include "patch/ResourcePacking.h"
#include "patch/ResumableDownload.h"
#include "platform/GamePath.h"
#include "platform/Process.h"

#include <chrono>
#include <future>
#include <mutex>

namespace {

TransferOutcome outcomeOf(const HttpResponse& response)
{
    TransferOutcome outcome;
    outcome.success = response.result == HTTP_RESULT_SUCCESS && response.status == 200;
    outcome.resultName = HttpResultName(response.result);
    outcome.statusText = HttpStatusText(response.status);
    outcome.headers = response.headers;
    outcome.body = response.body;
    return outcome;
}

} // namespace

PatchRun::PatchRun(LauncherWindow& window, CTolvaneApp& app, Clock clock)
    : m_window(window), m_app(app), m_clock(std::move(clock)),
      m_sequence(patchState(), app.settings(), window, *this)
{
}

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
    m_window.EndDialog(LaunchClient(m_app, [this](const std::string& text) { showBox(text); }));
}

void PatchRun::showBox(const std::string& text)
{
    m_app.host().messageBox(text, m_app.settings().msgCaption, MessageBoxOwner::MainDialog);
}

void PatchRun::messageBox(const std::string& text)
{
    showBox(text);
}

std::time_t PatchRun::currentTime()
{
    return m_clock ? m_clock() : std::time(nullptr);
}

std::unique_ptr<HttpRequest> PatchRun::makeRequest(const std::string& url)
{
    auto request = std::make_unique<HttpRequest>(url);
    request->caFile = patchState().caFile;
    return request;
}

void PatchRun::runOnWorker(std::function<std::function<void()>()> work)
{
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread([this, work = std::move(work), alive = m_alive] {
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
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_request = request.get();
    }
    runOnWorker([this, request, deliver, perform] {
        const TransferOutcome outcome = perform ? perform(*request) : outcomeOf(PerformHttpRequest(*request));
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            m_request = nullptr;
        }
        return [this, outcome, deliver] { (m_sequence.*deliver)(outcome); };
    });
}

void PatchRun::startVersionFetch(const std::string& url)
{
    std::shared_ptr<HttpRequest> request = makeRequest(url);
    if (patchState().patchPublicKey.empty()) {
        runTransfer(std::move(request), &PatchSequence::onVersionFetched);
        return;
    }
    // A signed host: the version text counts only with a good signature beside it; a refused
    // one is a failed check like any other (retried, reported after the ninth).
    const std::string name = signedName(patchState().serverVersionFileName);
    runTransfer(std::move(request), &PatchSequence::onVersionFetched, [name](HttpRequest& r) {
        TransferOutcome outcome = outcomeOf(PerformHttpRequest(r));
        if (!outcome.success)
            return outcome;
        PatchPublicKey key;
        key.setBase64(patchState().patchPublicKey);
        std::string signature, reason;
        if (!FetchPatchSignature(r, r.url, signature, reason) ||
            !VerifyPatchSignature(key, name, Sha256Of(outcome.body), signature, reason)) {
            WriteLauncherLog("Signature refused: %s (%s)\n", name.c_str(), reason.c_str());
            outcome.success = false;
            outcome.resultName = "SIGNATURE_REFUSED";
        }
        return outcome;
    });
}

std::string PatchRun::signedName(const std::string& file) const
{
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
    const std::string target = platform::resolveGamePath(file);
    const PatchState& state = patchState();
    if (!state.resumeDownloads)
        request->outputFile = target;
    LauncherWindow* window = &m_window;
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
    const bool resume = state.resumeDownloads;
    const bool signedHost = !state.patchPublicKey.empty();
    if (!resume && !signedHost) {
        runTransfer(std::move(request), &PatchSequence::onPatchDownloaded);
        return;
    }
    m_archiveSignature.clear();
    m_archiveSignatureProblem.clear();
    runTransfer(std::move(request), &PatchSequence::onPatchDownloaded,
                [this, target, resume, signedHost](HttpRequest& r) {
                    return downloadArchive(r, target, resume, signedHost);
                });
}

TransferOutcome PatchRun::downloadArchive(HttpRequest& request, const std::string& target, bool resume,
                                          bool signedHost)
{
    TransferOutcome outcome;
    if (resume) {
        const ResumableDownloadResult download = PerformResumableDownload(request, target);
        if (download.resumedFrom > 0)
            WriteLauncherLog("Resumed at byte %lld\n", static_cast<long long>(download.resumedFrom));
        outcome = outcomeOf(download.response);
        outcome.success = download.complete;
    } else {
        outcome = outcomeOf(PerformHttpRequest(request));
    }
    // The signature travels with the archive; it is checked before the extraction, where a
    // refused archive fails like a damaged one.
    if (outcome.success && signedHost)
        FetchPatchSignature(request, request.url, m_archiveSignature, m_archiveSignatureProblem);
    return outcome;
}

void PatchRun::abortTransfer()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (m_request)
        m_request->abort();
}

void PatchRun::stopExtraction()
{
    m_stopExtraction.store(true);
}

void PatchRun::startExtraction(const std::string& archive)
{
    LauncherWindow* window = &m_window;
    m_extracted.reset();
    const std::string key = patchState().patchPublicKey;
    const std::string name = signedName(std::string(patchState().installedVersion) + ".zip");
    runOnWorker([window, archive, this, key, name] {
        if (!key.empty()) {
            PatchPublicKey publicKey;
            publicKey.setBase64(key);
            std::string digest;
            std::string reason = m_archiveSignatureProblem;
            const bool verified = reason.empty() &&
                                  Sha256OfFile(platform::resolveGamePath(archive), digest) &&
                                  VerifyPatchSignature(publicKey, name, digest, m_archiveSignature, reason);
            if (!verified) {
                WriteLauncherLog("%d signature check failed: %s (%s)\n",
                                 static_cast<int>(platform::tickCount()), name.c_str(),
                                 reason.empty() ? "archive unreadable" : reason.c_str());
                return extractionDone(false);
            }
        }
        ExtractOptions options;
        options.progress = [window](float fraction) { window->PostProgress(fraction); };
        options.stop = &m_stopExtraction;
        return extractionDone(ExtractPatch(platform::resolveGamePath(archive), std::string(), options));
    });
}

std::function<void()> PatchRun::extractionDone(bool ok)
{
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
    m_window.SetPackingRunning(true);
    if (!StartPacking(state, *this)) {
        // No thread means no end message either: the run finishes as packing would have.
        m_window.SetPackingRunning(false);
        m_sequence.onPackingDone();
    }
}

void PatchRun::runOnWindowAndWait(std::function<void()> task)
{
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
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (gone->load())
            return;
    }
}

void PatchRun::packingProgress(unsigned done, unsigned total)
{
    if (m_gone->load())
        return;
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
    runOnWindowAndWait([this] {
        m_window.SetPackingRunning(false);
        m_sequence.onPackingDone();
    });
}
