// One launcher run as the window hosts it: the patch sequence wired to the window, to the
// engine's downloads (patch/download/PatchDownload.h decides how each file is fetched and
// checked), to the archive extraction, to the packing thread and to the client launch. Transfers
// and extractions run on a worker thread so the window keeps painting, moving and closing; their
// outcomes come back to the window's thread, where the sequence lives.
#pragma once

#include "launcher/PatchRunWindow.h"
#include "patch/download/PatchDownload.h"
#include "patch/packing/PackingObserver.h"
#include "patch/sequence/PatchSequence.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CTolvaneApp;

class PatchRun : public DialogSequence, private PatchWork, private PackingObserver
{
public:
    using Clock = std::function<std::time_t()>;

    PatchRun(PatchRunWindow& window, CTolvaneApp& app, Clock clock = Clock());
    // The window has closed: stops a transfer or an extraction in flight and waits for the
    // worker, so nothing outlives the window; an extraction that finished all the same is
    // recorded.
    ~PatchRun() override;

    void OnShowWindow() override;
    void OnTimer(int id) override;
    void OnOK() override;
    // The skin's repair button.
    void OnRepair() override;

    const PatchSequence& sequence() const { return m_sequence; }

private:
    // PatchWork (the sequence draws on the window itself)
    void messageBox(const std::string& text) override;
    void startVersionFetch(const std::string& url) override;
    void startPatchDownload(const std::string& url, const std::string& file) override;
    void startExtraction(const std::string& archive) override;
    void startPacking() override;
    void startRepair(const std::string& level, bool quick) override;
    void abortTransfer() override;
    void stopExtraction() override;
    void stopRepair() override;
    bool startSelfUpdateHelper() override;
    std::time_t currentTime() override;

    // PackingObserver (called on the packing thread)
    void packingProgress(unsigned done, unsigned total) override;
    void createExecutiveFailed() override;
    void packingDone() override;

    // Runs `work` on the worker thread; `deliver` then runs on the window's thread unless the
    // run has ended by then.
    void runOnWorker(std::function<std::function<void()>()> work);
    // Runs `task` on the window's thread and waits for it, giving up once the window is gone.
    void runOnWindowAndWait(std::function<void()> task);
    std::unique_ptr<HttpRequest> makeRequest(const std::string& url);
    // Runs `perform` with `request` on the worker; its outcome goes to `deliver` on the window's
    // thread.
    using Perform = std::function<TransferOutcome(HttpRequest&)>;
    void runTransfer(std::shared_ptr<HttpRequest> request,
                     void (PatchSequence::*deliver)(const TransferOutcome&), Perform perform);
    // Where a signed patch file is checked: its path below the host's root.
    std::string signedName(const std::string& file) const;
    // The status line with the download's speed and time left, when the skin asks for it.
    void showDownloadRate(const std::string& text);
    void showBox(const std::string& text);
    // On the worker: keeps an extraction's result and returns its delivery to the window.
    std::function<void()> extractionDone(bool ok);

    PatchRunWindow& m_window;
    CTolvaneApp& m_app;
    Clock m_clock;
    PatchSequence m_sequence;

    std::thread m_worker;
    std::mutex m_requestMutex;
    HttpRequest* m_request = nullptr; // the transfer in flight, for aborting it
    // The last patch archive downloaded, with its signature (worker-written; the next worker,
    // started after a join, reads it).
    ArchiveDownload m_archive;
    // Set when the window closes: the extraction stops before its next entry.
    std::atomic<bool> m_stopExtraction{false};
    // Set when the window closes: a repair stops before its next request or file.
    std::atomic<bool> m_stopRepair{false};
    // The result of the extraction on the worker, until the window's thread has taken it
    // (written by the worker before it hands over, read after it or after the join).
    std::optional<bool> m_extracted;
    // Read and written on the window's thread only: queued deliveries check it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Set when the window goes: the packing thread stops waiting for it.
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
};
