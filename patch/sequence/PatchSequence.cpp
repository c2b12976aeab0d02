#include "patch/sequence/PatchSequence.h"

#include "patch/LauncherLog.h"
#include "patch/download/ResumableDownload.h"
#include "patch/sequence/PatchState.h"
#include "patch/version/VersionFiles.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/Process.h"

#include <cstdio>

namespace {

bool gameFileExists(const char* name)
{
    return platform::fileExists(platform::resolveGamePath(name));
}

void removeGameFile(const char* name)
{
    std::remove(platform::resolveGamePath(name).c_str());
}

// The archive is used (or refused): it goes, with the note a resumable download keeps beside it.
void removePatchArchive()
{
    DiscardDownload(platform::resolveGamePath(kPatchArchiveFile));
}

void logHeaders(const std::map<std::string, std::string>& headers)
{
    for (const auto& [name, value] : headers)
        WriteLauncherLog("%s: %s\n", name.c_str(), value.c_str());
}

} // namespace

std::string channelFolder(const std::string& channel)
{
    if (channel == "test")
        return "Selka/";
    return channel + "/";
}

std::string MakePatchBaseUrl(const std::string& dataRoot, const std::string& channel)
{
    return dataRoot + "pc/" + channelFolder(channel);
}

PatchSequence::PatchSequence(PatchState& state, const PatchTexts& texts, PatchWindow& window, PatchWork& work)
    : m_patch(state), m_settings(texts), m_window(window), m_work(work)
{
}

std::string PatchSequence::versionUrl() const
{
    return m_patch.patchBaseUrl + m_patch.serverVersionFileName +
           "?t=" + std::to_string(static_cast<long long>(m_work.currentTime()));
}

std::string PatchSequence::patchUrl() const
{
    return m_patch.patchBaseUrl + m_patch.installedVersion + ".zip";
}

void PatchSequence::onShowWindow()
{
    m_window.SetTimer(TIMER_CHECK_VERSION, kCheckVersionInterval);
}

void PatchSequence::onTimer(int id)
{
    switch (id) {
    case TIMER_CHECK_VERSION:
        checkVersion();
        break;
    case TIMER_NEXT_PATCH:
        nextPatch();
        break;
    case TIMER_EXTRACT_PATCH:
        extractPatch();
        break;
    default:
        break;
    }
}

void PatchSequence::checkVersion()
{
    m_window.KillTimer(TIMER_CHECK_VERSION);
    // A later show of the window arms the check again; once fetched (or while a fetch is under
    // way) there is nothing left for it to do.
    if (m_patch.versionFetched || m_state == State::Checking || m_state == State::Cancelled)
        return;
    const std::string url = versionUrl();
    WriteLauncherLog("GET: %s\n", url.c_str());
    m_state = State::Checking;
    m_work.startVersionFetch(url);
}

void PatchSequence::onVersionFetched(const TransferOutcome& outcome)
{
    if (m_state != State::Checking)
        return;
    if (outcome.success) {
        WriteLauncherLog("------ Headers -------------------------------\n");
        logHeaders(outcome.headers);
        WriteLauncherLog("------ Body ----------------------------------\n");
        WriteLauncherLog("%s\n", outcome.body.c_str());
        WriteLauncherLog("---------------------------------------------\n");
        if (SetServerVersion(m_patch, outcome.body)) {
            m_patch.versionFetched = true;
            m_patch.failedChecks = 0;
            m_state = State::Comparing;
            m_window.SetTimer(TIMER_NEXT_PATCH, kNextPatchInterval);
            return;
        }
        // A captive portal's page or a half-written file is no level to patch towards: the check
        // failed like one that got no answer.
        WriteLauncherLog("Request Error: the reply is not a version of %d characters\n",
                         kInstalledVersionBytes);
    } else {
        WriteLauncherLog("Request Error: %s %s\n", outcome.resultName.c_str(), outcome.statusText.c_str());
    }
    if (m_patch.failedChecks < kMaxFailedChecks - 1) {
        ++m_patch.failedChecks;
        m_state = State::Waiting;
        m_window.SetTimer(TIMER_CHECK_VERSION, kCheckVersionInterval);
        return;
    }
    m_patch.versionFetched = false;
    m_state = State::Cancelled;
    m_work.messageBox(m_settings.msgVersionFetchFailed);
    m_window.OnCancel();
}

void PatchSequence::nextPatch()
{
    if (m_state == State::Cancelled)
        return;
    m_window.KillTimer(TIMER_NEXT_PATCH);
    if (IsPatchNeeded(m_patch.serverVersion, m_patch.installedVersion)) {
        // A resumable download decides itself about an archive kept from an earlier run: used
        // when it is whole and the host's file unchanged, else replaced.
        if (!m_patch.resumeDownloads)
            removeGameFile(kPatchArchiveFile);
        const std::string url = patchUrl();
        m_window.SetStatusText(m_settings.textDownload);
        WriteLauncherLog("\nDownload: %s\n", url.c_str());
        m_state = State::Downloading;
        m_work.startPatchDownload(url, kPatchArchiveFile);
        return;
    }
    // Nothing to patch: the version file is left as it is.
    if (m_patch.packingEnabled)
        startPacking();
    else
        finishPatching();
}

void PatchSequence::onPatchDownloaded(const TransferOutcome& outcome)
{
    if (m_state != State::Downloading)
        return;
    WriteLauncherLog("iclient status: %s\n", outcome.resultName.c_str());
    if (outcome.success) {
        WriteLauncherLog("------ Headers ------------------------------\n");
        logHeaders(outcome.headers);
        m_state = State::Extracting;
        m_window.SetTimer(TIMER_EXTRACT_PATCH, kExtractPatchInterval);
        return;
    }
    // The run stops here: only closing the window is left to the player.
    m_state = State::Stalled;
    m_work.messageBox(m_settings.msgFailedFileDownload);
}

void PatchSequence::extractPatch()
{
    if (m_state != State::Extracting)
        return;
    m_window.KillTimer(TIMER_EXTRACT_PATCH);
    m_window.SetStatusText(m_settings.textExtract);
    m_window.SetProgress(0.0f, false);
    // A version file some earlier run left behind must not pass for this archive's.
    RemoveArchiveVersionFiles(m_patch);
    m_extractionRunning = true;
    m_work.startExtraction(kPatchArchiveFile);
}

void PatchSequence::onExtractionFinished(bool ok)
{
    if (m_state != State::Extracting)
        return;
    m_extractionRunning = false;
    removePatchArchive();
    // An archive that does not say which newer level it brought leaves the installation at a level
    // the run cannot name: recording the server's level would claim files the installation may
    // not have, so the run fails like a damaged archive and the level the archive started from
    // stays recorded.
    if (!ok || !recordExtractedLevel()) {
        WriteLauncherLog("%d extraction failed: %s(%s)\n", static_cast<int>(platform::tickCount()),
                         kPatchArchiveFile, gameFileExists(kPatchArchiveFile) ? "existed" : "not existed");
        m_state = State::Cancelled;
        m_work.messageBox(m_settings.msgFailedExtract);
        m_window.OnCancel();
        return;
    }

    m_window.DrawTitle();
    if (IsPatchNeeded(m_patch.serverVersion, m_patch.installedVersion)) {
        m_state = State::Comparing;
        m_window.SetTimer(TIMER_NEXT_PATCH, kNextPatchInterval);
        return;
    }
    if (m_patch.packingEnabled) {
        WriteLauncherLog("Starting Pack3DData..., version : %s\n", m_patch.serverVersion);
        startPacking();
    } else {
        writeInstalledVersion();
        finishPatching();
    }
}

bool PatchSequence::recordExtractedLevel()
{
    WriteLauncherLog("\n");
    WriteLauncherLog("Succeed to extract %s from %s.zip\n", kPatchArchiveFile, m_patch.installedVersion);
    if (ReadArchiveVersion(m_patch) != ArchiveVersionRead::Read)
        return false;
    WriteVersionAfterPatch(m_patch);
    return true;
}

void PatchSequence::finishExtractionAfterClose(bool ok)
{
    if (m_state != State::Cancelled || !m_extractionRunning)
        return;
    m_extractionRunning = false;
    if (!ok) {
        // The next start downloads the patch again and puts every entry in place once more.
        WriteLauncherLog("%d extraction ended with the window closed: level %s stays recorded\n",
                         static_cast<int>(platform::tickCount()), m_patch.installedVersion);
        return;
    }
    removePatchArchive();
    // Without a usable version file in the archive nothing is recorded, as on the window.
    recordExtractedLevel();
}

void PatchSequence::writeInstalledVersion()
{
    WriteInstalledVersion(m_patch, m_settings, [this](const std::string& text) { m_work.messageBox(text); });
}

void PatchSequence::startPacking()
{
    m_window.SetProgress(0.0f, false);
    m_window.SetStatusText(m_settings.textPacking);
    m_state = State::Packing;
    m_work.startPacking();
}

void PatchSequence::onPackingDone()
{
    if (m_state != State::Packing)
        return;
    writeInstalledVersion();
    finishPatching();
}

void PatchSequence::finishPatching()
{
    // A new launcher copy is handed to the helper, which is started before the window ends so
    // that a missing one is seen here. A copy the helper already failed with is not handed over
    // again until a retry is due (the two would hand over to each other on every start): the run
    // becomes ready and shows that failure instead. A copy delivered since (another size or
    // time) is handed over.
    const std::time_t now = m_work.currentTime();
    const SelfUpdateCheck check = checkSelfUpdate(now);
    m_updateFailure = check.failure;
    if (check.handOver) {
        if (m_work.startSelfUpdateHelper()) {
            m_state = State::SelfUpdate;
            m_window.EndDialog(kResultSelfUpdate);
            return;
        }
        m_updateFailure = recordHelperFailure(now);
    }
    // The repair asked for on the command line runs once before the run reports ready; the
    // publisher's quick check runs once beside the ready window.
    if (!m_checkedAtStart && m_patch.repairAtStart) {
        m_checkedAtStart = true;
        startRepair(false);
        return;
    }
    becomeReady(std::string());
    if (!m_checkedAtStart && m_patch.quickCheckAtStart) {
        m_checkedAtStart = true;
        startQuickCheckBesideReady();
    }
}

void PatchSequence::startQuickCheckBesideReady()
{
    WriteLauncherLog("Quick check of level %s\n", m_patch.installedVersion);
    m_quickCheckRunning = true;
    m_window.SetProgress(0.0f, false);
    m_window.SetStatusText(m_settings.textRepair);
    m_work.startRepair(m_patch.installedVersion, true);
}

void PatchSequence::dropQuickCheck()
{
    if (!m_quickCheckRunning)
        return;
    m_quickCheckRunning = false;
    WriteLauncherLog("Quick check dropped: the game starts\n");
    m_work.stopRepair();
}

void PatchSequence::becomeReady(const std::string& statusText)
{
    m_state = State::Ready;
    m_window.SetReady();
    m_window.SetProgress(1.0f, true);
    if (!statusText.empty())
        m_window.SetStatusText(statusText);
    else
        m_window.SetStatusText(m_updateFailure.empty() ? m_settings.textBegin : m_updateFailure);
}

void PatchSequence::startRepair(bool quick)
{
    WriteLauncherLog("%s of level %s\n", quick ? "Quick check" : "Repair", m_patch.installedVersion);
    m_state = State::Repairing;
    m_window.SetProgress(0.0f, false);
    m_window.SetStatusText(m_settings.textRepair);
    m_work.startRepair(m_patch.installedVersion, quick);
}

void PatchSequence::requestRepair()
{
    if (m_state != State::Ready || m_quickCheckRunning)
        return;
    startRepair(false);
}

void PatchSequence::onRepairFinished(bool ok, const std::string& statusText)
{
    if (m_quickCheckRunning && m_state == State::Ready) {
        m_quickCheckRunning = false;
        WriteLauncherLog("Quick check %s\n", ok ? "finished" : "failed");
        becomeReady(statusText);
        return;
    }
    if (m_state != State::Repairing)
        return;
    WriteLauncherLog("Repair %s\n", ok ? "finished" : "failed");
    becomeReady(statusText);
}

void PatchSequence::cancel()
{
    if (transferInFlight())
        m_work.abortTransfer();
    if (m_state == State::Extracting && m_extractionRunning)
        m_work.stopExtraction();
    if (m_state == State::Repairing || m_quickCheckRunning)
        m_work.stopRepair();
    m_quickCheckRunning = false;
    m_state = State::Cancelled;
    for (int id : {TIMER_CHECK_VERSION, TIMER_NEXT_PATCH, TIMER_EXTRACT_PATCH})
        m_window.KillTimer(id);
}
