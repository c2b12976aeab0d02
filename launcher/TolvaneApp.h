// The launcher's application object: loads the settings, and at start-up decides whether to hand
// over to the self-update helper, refuses to run twice, records where it is installed, reads the
// installed version and runs the main dialog.
#pragma once

#include "launcher/DeploymentSettings.h"
#include "launcher/LauncherSettings.h"
#include "patch/launch/ClientLaunch.h"
#include "platform/InstanceGuard.h"

#include <chrono>
#include <string>

class LauncherUi;

constexpr const char* kInstanceGuardName = "SELKA Online Client Application";
// Held beside the instance guard while the launcher's window is open, and by a new launcher
// while it waits to open one: it tells a launcher that runs from one that is only ending.
constexpr const char* kWindowGuardName = "SELKA Online Client Application Window";
// How long a new launcher waits for one that is ending before it gives way to it.
constexpr std::chrono::milliseconds kEndingLauncherPatience(30000);
// The command-line word that asks for a repair of the installation before the run is ready.
constexpr const char* kRepairOption = "--repair";
constexpr const char* kRegistryKey = "Software\\Selka_Brevin";
constexpr const char* kRegistryValue = "app_path";

class CTolvaneApp : public ClientLaunchSteps
{
public:
    // Loads "system\launcher.sav" then "system\setting.cfg"; a missing skin posts a quit
    // request with code 1. `commandLine` is the text after the program name.
    CTolvaneApp(LauncherUi& ui, std::string commandLine);
    // Writes "system\launcher.sav" again, as every end of the process does.
    ~CTolvaneApp() override;

    CTolvaneApp(const CTolvaneApp&) = delete;
    CTolvaneApp& operator=(const CTolvaneApp&) = delete;

    // The start-up sequence; always false: the application ends when it returns.
    bool InitInstance();
    // Releases the guard and the engine library.
    int ExitInstance();

    LauncherSettings& settings() { return m_settings; }
    // Read by InitInstance before the window opens (prepareRun).
    const DeploymentSettings& deployment() const { return m_deployment; }
    LauncherUi& ui() { return m_ui; }
    const std::string& commandLine() const { return m_commandLine; }

    bool holdsInstanceGuard() const { return m_guard.held(); }
    bool holdsWindowGuard() const { return m_windowGuard.held(); }
    // The main window has closed: from here on the launcher is only ending, and a launcher started
    // now waits for it instead of giving way. The user interface calls it before the window's run
    // winds down.
    void mainWindowClosed() { m_windowGuard.release(); }
    // How long InitInstance waits for an ending launcher (kEndingLauncherPatience).
    void setEndingLauncherPatience(std::chrono::milliseconds patience) { m_endingPatience = patience; }
    // ClientLaunchSteps
    void saveChoices() override;
    // Both guards.
    void releaseInstanceGuard() override;
    void releaseEngine() override;
    const PatchTexts& texts() const override { return m_settings; }

    // Starts the self-update helper "Hastor.exe"; false when it is missing or does not start.
    bool startHelper();

private:
    void recordInstallation();

    LauncherUi& m_ui;
    std::string m_commandLine;
    LauncherSettings m_settings;
    DeploymentSettings m_deployment;
    platform::InstanceGuard m_guard;
    platform::InstanceGuard m_windowGuard;
    std::chrono::milliseconds m_endingPatience = kEndingLauncherPatience;
};
