// The launcher's application object: loads the settings, and at start-up decides whether to hand
// over to the self-update helper, refuses to run twice, records where it is installed, reads the
// installed version and runs the main dialog.
#pragma once

#include "launcher/DeploymentSettings.h"
#include "launcher/LauncherSettings.h"
#include "patch/ClientLaunch.h"
#include "platform/InstanceGuard.h"

#include <string>

class LauncherHost;

constexpr const char* kInstanceGuardName = "SELKA Online Client Application";
constexpr const char* kRegistryKey = "Software\\Selka_Brevin";
constexpr const char* kRegistryValue = "app_path";

class CTolvaneApp : public ClientLaunchSteps
{
public:
    // Loads "system\launcher.sav" then "system\setting.cfg"; a missing skin posts a quit
    // request with code 1. `commandLine` is the text after the program name.
    CTolvaneApp(LauncherHost& host, std::string commandLine);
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
    LauncherHost& host() { return m_host; }
    const std::string& commandLine() const { return m_commandLine; }

    bool holdsInstanceGuard() const { return m_guard.held(); }
    // ClientLaunchSteps
    void saveChoices() override;
    void releaseInstanceGuard() override { m_guard.release(); }
    void releaseEngine() override;
    const PatchTexts& texts() const override { return m_settings; }

private:
    void recordInstallation();
    bool startHelper();

    LauncherHost& m_host;
    std::string m_commandLine;
    LauncherSettings m_settings;
    DeploymentSettings m_deployment;
    platform::InstanceGuard m_guard;
};
