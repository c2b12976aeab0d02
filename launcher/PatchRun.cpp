#include "launcher/PatchRun.h"

#include "launcher/LauncherHost.h"
#include "launcher/TolvaneApp.h"
#include "patch/ClientLaunch.h"
#include "patch/ExtractPatch.h"
#include "patch/HttpClient.h"
#include "patch/PatchState.h"
#include "patch/ResourcePacking.h"
#include "platform/GamePath.h"

#include <chrono>
#include <future>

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
    abortTransfer();
    if (m_worker.joinable())
        m_worker.join();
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
                           void (PatchSequence::*deliver)(const TransferOutcome&))
{
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_request = request.get();
    }
    runOnWorker([this, request, deliver] {
        const TransferOutcome outcome = outcomeOf(PerformHttpRequest(*request));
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
    runTransfer(std::move(request), &PatchSequence::onVersionFetched);
}

void PatchRun::startPatchDownload(const std::string& url, const std::string& file)
{
    std::shared_ptr<HttpRequest> request = makeRequest(url);
    request->outputFile = platform::resolveGamePath(file);
    LauncherWindow* window = &m_window;
    request->progress = [window](int64_t total, int64_t downloaded, int64_t, int64_t) {
        if (total > 0)
            window->PostProgress(
                static_cast<float>(static_cast<double>(downloaded) / static_cast<double>(total)));
        return true;
    };
    runTransfer(std::move(request), &PatchSequence::onPatchDownloaded);
}

void PatchRun::abortTransfer()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (m_request)
        m_request->abort();
}

void PatchRun::startExtraction(const std::string& archive)
{
    LauncherWindow* window = &m_window;
    runOnWorker([window, archive, this] {
        ExtractOptions options;
        options.progress = [window](float fraction) { window->PostProgress(fraction); };
        const bool ok = ExtractPatch(platform::resolveGamePath(archive), std::string(), options);
        return [this, ok] { m_sequence.onExtractionFinished(ok); };
    });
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
