// The patch run: version check with retries, one download and extraction after another, then
// packing or the finish (ready state or self-update hand-off). A state machine driven by the
// dialog's one-shot timers and by the outcomes of the transfers, extractions and packing it
// asks its PatchWork to start; it never blocks and never touches a widget: the window is a
// PatchWindow.
#pragma once

#include "patch/download/TransferOutcome.h"
#include "patch/extract/ExtractPatch.h"
#include "patch/sequence/PatchTexts.h"
#include "patch/sequence/PatchWindow.h"
#include "patch/sequence/SelfUpdateHandOver.h"

#include <ctime>
#include <map>
#include <string>

struct PatchState;

constexpr int kCheckVersionInterval = 1000;
constexpr int kNextPatchInterval = 100;
constexpr int kExtractPatchInterval = 200;

// Version checks in a row that may fail before the run gives up.
constexpr int kMaxFailedChecks = 9;

// The work side of a run: what the sequence asks to have done beside the window (the launcher's
// PatchRun does it on a worker thread; tests script it).
class PatchWork
{
public:
    virtual ~PatchWork() = default;

    // Information box with the skin's caption, owned by the dialog; returns once closed.
    virtual void messageBox(const std::string& text) = 0;

    // Work that runs beside the window and reports back through the sequence's on...() methods.
    virtual void startVersionFetch(const std::string& url) = 0;
    virtual void startPatchDownload(const std::string& url, const std::string& file) = 0;
    virtual void startExtraction(const std::string& archive) = 0;
    virtual void startPacking() = 0;
    // Checks the installed files of `level` against its manifest and repairs what is damaged;
    // `quick` compares sizes and times first and hashes only the files that differ. Reports
    // back through onRepairFinished.
    virtual void startRepair(const std::string& level, bool quick) = 0;
    // Asks a transfer in flight to stop (its result still arrives).
    virtual void abortTransfer() = 0;
    // Asks a running extraction to stop before its next entry (its result still arrives).
    virtual void stopExtraction() = 0;
    // Asks a running repair to stop before its next request or file (its result still arrives).
    virtual void stopRepair() = 0;

    // Starts the self-update helper, which puts the delivered launcher copy in place once this
    // launcher has ended; false when it is missing or does not start.
    virtual bool startSelfUpdateHelper() = 0;

    virtual std::time_t currentTime() = 0;
};

class PatchSequence
{
public:
    enum class State
    {
        Waiting,
        Checking,
        Comparing,
        Downloading,
        Extracting,
        Packing,
        Repairing,
        Ready,
        SelfUpdate,
        Stalled,
        Cancelled
    };

    PatchSequence(PatchState& state, const PatchTexts& texts, PatchWindow& window, PatchWork& work);

    // The dialog was shown: the version check starts one second later.
    void onShowWindow();
    void onTimer(int id);
    void onVersionFetched(const TransferOutcome& outcome);
    void onPatchDownloaded(const TransferOutcome& outcome);
    void onExtractionFinished(bool ok);
    void onPackingDone();
    // The player asked for a repair (the skin's repair button): taken in the ready state only.
    void requestRepair();
    // The end of a repair: the run becomes ready again, with `statusText` on the status line
    // (the ready text when empty).
    void onRepairFinished(bool ok, const std::string& statusText);
    // The dialog is closing: stop whatever transfer or extraction runs, arm nothing more and
    // ignore what arrives later, except the end of an extraction that was running.
    void cancel();
    // The end of an extraction that was running when the dialog closed. A finished one is
    // recorded as on the window (archive deleted, the level its version file names written), so
    // that the next start does not bring the same patch again; a stopped or failed one, or one
    // without a usable version file, leaves the old level recorded (a stopped one also the
    // archive), with every file either old or new.
    void finishExtractionAfterClose(bool ok);

    // The player starts the game while the quick check at start runs beside the ready window:
    // the check is dropped (stopped before its next request or file; the next start checks
    // again). The caller waits for it to end before the client starts.
    void dropQuickCheck();

    State state() const { return m_state; }
    // A repair or check runs: the one that holds the run, or the quick check beside the ready
    // window.
    bool repairRunning() const { return m_state == State::Repairing || m_quickCheckRunning; }
    bool quickCheckRunning() const { return m_quickCheckRunning; }
    bool transferInFlight() const { return m_state == State::Checking || m_state == State::Downloading; }

    // URL of the server version file, with the cache-busting "t" parameter.
    std::string versionUrl() const;
    // URL of the archive that starts at the installed level.
    std::string patchUrl() const;

private:
    void checkVersion();
    void nextPatch();
    void extractPatch();
    void startPacking();
    void finishPatching();
    void startRepair(bool quick);
    void startQuickCheckBesideReady();
    void becomeReady(const std::string& statusText);
    void writeInstalledVersion();
    // Logs a finished extraction and records the level its archive's version file names; false
    // when the archive carries none, or one that names no newer level.
    bool recordExtractedLevel();

    PatchState& m_patch;
    const PatchTexts& m_settings;
    PatchWindow& m_window;
    PatchWork& m_work;
    State m_state = State::Waiting;
    bool m_extractionRunning = false;
    bool m_checkedAtStart = false;
    // The quick check at start runs while the window is ready: a slow or stalled host must not
    // keep the player from the game.
    bool m_quickCheckRunning = false;
    std::string m_updateFailure;
};

// Folder on the patch host that serves `channel`: "Selka/" for "test", else the word and "/".
std::string channelFolder(const std::string& channel);
// The patch folder of a channel on the data host: root + "pc/" + channel folder.
std::string MakePatchBaseUrl(const std::string& dataRoot, const std::string& channel);
