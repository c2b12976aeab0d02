// A player's installation of the real launcher (deliverables, stand-ins and the demo skin copied
// from the build), a patch host served by nginx over HTTPS with the test CA, and helpers to watch
// the window through its stage pictures and to press its start button.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Standard output of a shell command.
std::string commandOutput(const std::string& command);

// A patch level's archive: model, map and image resources for the engine to pack, and a note.
ZipBuilder levelArchive(int level);

class LauncherRunFixture : public ::testing::Test
{
protected:
    // The installation is a new folder below `gameParent` (the system's temporary folder when
    // empty).
    explicit LauncherRunFixture(const std::string& gameParent = std::string()) : m_game(gameParent) {}

    void SetUp() override;
    void TearDown() override;

    // The archive that brings level `from` to `to` ("" writes no version file into it).
    void addPatch(const std::string& from, const std::string& to, ZipBuilder archive);
    void setServerVersion(const std::string& version);
    // Starts nginx on the patch host and points the installation at it; `extraConfig` goes into
    // nginx's server block (an access log, for example); `certificate` names the pair the host
    // shows (make-test-certs.sh).
    void serve(const std::string& extraConfig = std::string(), const std::string& certificate = "server");
    std::unique_ptr<RunningChild> launch(const std::vector<std::string>& arguments = {});

    // Waits for a stage picture whose name ends in "-<stage>.png"; false after `timeoutMs`.
    bool waitForStage(const std::string& stage, int timeoutMs = 60000);
    int stageCount(const std::string& stage) const;
    // Presses the start button of the launcher's window; true once the launcher has ended.
    bool pressStart(RunningChild& launcher);
    // Presses the close button of the launcher's window; true once its window is gone (the
    // process may still be ending).
    bool pressClose(RunningChild& launcher);
    // Launchers of this installation that some other process started (the helper's restart).
    std::vector<pid_t> launchersInGameFolder() const;

    std::string messageBoxes() const;
    std::string launcherLog() const;
    // Entry names of a pack file of the installation, sorted.
    std::vector<std::string> packEntries(const std::string& pack) const;

    // Raises the launcher's visible window and clicks at (x, y) in it; false when it shows none.
    bool clickWindow(RunningChild& launcher, int x, int y);

    // What the installation is copied from and how its launcher runs: the Linux build's by
    // default; a fixture for another build sets these before SetUp (the Windows build's launcher
    // is handed to Wine).
    std::string m_buildGameDir = SELKA_GAME_DIR;
    std::string m_launcherName = "Tolvane";
    std::vector<std::string> m_launcherRunner; // a program and its arguments before the launcher's path

    TempGameFolder m_game;
    std::string m_www;
    std::string m_shots;
    std::unique_ptr<NginxServer> m_server;
};
