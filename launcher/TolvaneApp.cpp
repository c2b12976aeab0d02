#include "launcher/TolvaneApp.h"

#include "launcher/LauncherUi.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/sequence/PatchSequence.h"
#include "patch/sequence/PatchState.h"
#include "patch/sequence/SelfUpdateHandOver.h"
#include "patch/version/VersionFiles.h"
#include "platform/Process.h"
#include "platform/UserRegistry.h"

#include <algorithm>
#include <ctime>

namespace {
// Whether the blank-separated `commandLine` holds the word `word`.
bool hasWord(const std::string& commandLine, const std::string& word)
{
    size_t start = 0;
    while (start < commandLine.size()) {
        const size_t end = std::min(commandLine.find(' ', start), commandLine.size());
        if (commandLine.compare(start, end - start, word) == 0)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

CTolvaneApp::CTolvaneApp(LauncherUi& ui, std::string commandLine)
    : m_ui(ui), m_commandLine(std::move(commandLine))
{
    m_settings.loadChoices();
    if (!m_settings.loadSkin())
        m_ui.postQuitMessage(1);
}

CTolvaneApp::~CTolvaneApp()
{
    m_settings.saveChoices();
}

void CTolvaneApp::saveChoices()
{
    m_settings.saveChoices();
}

void CTolvaneApp::recordInstallation()
{
    // A failure here costs nothing but the registry hint; start-up goes on.
    platform::writeUserString(kRegistryKey, kRegistryValue, platform::executablePath());
}

bool CTolvaneApp::startHelper()
{
    return platform::startProgram(kHelperProgram, std::string(), platform::StartStyle::Plain);
}

bool CTolvaneApp::InitInstance()
{
    recordInstallation();

    // A delivered copy goes to the helper, unless the helper failed with it and no retry is due
    // yet: then this launcher runs, and says why it was not updated once ready. A helper that is
    // missing or does not start counts as a failed try, and this launcher runs too.
    const SelfUpdateCheck update = checkSelfUpdate(std::time(nullptr));
    if (update.handOver) {
        if (startHelper()) {
            m_ui.postQuitMessage(0);
            return false;
        }
        recordHelperFailure(std::time(nullptr));
    }

    // A launcher with its window open holds both guards: this one ends silently. One that holds
    // only the instance guard is ending (its window has closed, its run winds down): this one
    // waits for it and then starts normally, holding the window guard meanwhile, so that a
    // third launcher gives way to it.
    using Guard = platform::InstanceGuard;
    if (m_windowGuard.acquire(kWindowGuardName) == Guard::Result::HeldByOther) {
        m_ui.postQuitMessage(0);
        return false;
    }
    if (m_guard.acquire(kInstanceGuardName) == Guard::Result::HeldByOther) {
        if (m_guard.acquireWithin(kInstanceGuardName, m_endingPatience) == Guard::Result::HeldByOther) {
            m_ui.postQuitMessage(0);
            releaseInstanceGuard();
            return false;
        }
        // The launcher that ended saved the player's choices on its way out: those count, not
        // the ones read before it had.
        m_settings.loadChoices();
    }

    if (m_commandLine == "INITFILELIST") {
        m_ui.postQuitMessage(0);
        releaseInstanceGuard();
        return false;
    }

    PatchState& state = patchState();
    const InstalledVersionRead read = ReadInstalledVersion(state);
    if (read != InstalledVersionRead::Ok) {
        m_ui.messageBox(read == InstalledVersionRead::CannotOpen ? "Can't Open Version File"
                                                                 : "Version File is Incorrect",
                        "Message", MessageBoxOwner::None);
        m_ui.postQuitMessage(1);
        releaseInstanceGuard();
        m_ui.messageBox(m_settings.msgInvalidVersionFile, m_settings.msgCaption, MessageBoxOwner::None);
        return false;
    }

    m_deployment = prepareRun(state);
    // "--repair": once the patches are in, every installed file is checked against the level's
    // manifest and what is damaged is repaired before the run becomes ready.
    state.repairAtStart = hasWord(m_commandLine, kRepairOption);
    // The self-update result needs nothing more: the run started the helper before it ended, so
    // that a helper that does not start leaves the window open with the failure.
    m_ui.runMainDialog(*this);
    mainWindowClosed();
    return false;
}

void CTolvaneApp::releaseInstanceGuard()
{
    m_windowGuard.release();
    m_guard.release();
}

void CTolvaneApp::releaseEngine()
{
    ReleaseEngine(patchState());
}

int CTolvaneApp::ExitInstance()
{
    // A launcher waiting for this one reads the choices as soon as the guard is free.
    m_settings.saveChoices();
    releaseInstanceGuard();
    releaseEngine();
    return 0;
}
