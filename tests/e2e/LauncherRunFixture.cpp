/*
 * Drives a launcher end to end from a scratch copy of the built game folder. SetUp seeds the copy
 * at version 202612160001 and creates a sibling web folder. addPatch and setServerVersion fill
 * that folder, and serve starts nginx on it and writes debugcfg.ini pointing the game at its URL.
 * launch starts the launcher with its message boxes and stage screenshots redirected into the game
 * folder; waitForStage polls those screenshots, and pressStart and pressClose click the skin's
 * buttons through xdotool. TearDown finds any launcher still running from this folder through
 * /proc and kills it.
 */
#include "tests/e2e/LauncherRunFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether the process whose command line is in the /proc file `cmdline` is a Windows program
// `name` of the folder `folder` (its first word a Windows path, "Z:\\tmp\\...\\Tolvane.exe").
bool runsLauncherOf(const fs::path& cmdline, const std::string& folder, const std::string& name)
{
    std::ifstream in(cmdline, std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    std::string windowsFolder = folder;
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    // Skips the drive letter and colon: for folder /tmp/g and name Tolvane.exe,
    // "Z:\tmp\g\Tolvane.exe" matches from offset 2. The size check keeps compare's position valid.
    return first.size() > 2 && first.compare(2, std::string::npos, windowsFolder + "\\" + name) == 0;
}

} // namespace

// Returns whatever the command printed to stdout, or an empty string if popen fails. The exit
// status is ignored.
std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        // fgets stops at each newline or after 511 bytes; appending the pieces rebuilds the full
        // output.
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// Each level gives the model a different size (level 1 gives 20001 bytes) and fills the map with a
// different letter (level 1 gives 'b').
ZipBuilder levelArchive(int level)
{
    ZipBuilder zip;
    const std::string n = std::to_string(level);
    zip.file("Data\\3DData\\Char\\hero_" + n + ".mdl", std::string(20000 + level, 'h'));
    zip.file("data\\3ddata\\MAP\\field_" + n + ".map", std::string(30000, static_cast<char>('a' + level)));
    zip.file("data\\interface\\2dimage\\image\\icon_" + n + ".dds", std::string(4096, 'i'), false);
    zip.file("patchnotes\\level" + n + ".txt", "level " + n + "\r\n");
    return zip;
}

// The web folder sits beside the game folder as "<name>-www", outside it, which is why TearDown
// removes it separately.
void LauncherRunFixture::SetUp()
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the launcher window needs a display (run under Xvfb)";
    fs::copy(m_buildGameDir, m_game.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(SELKA_SOURCE_DIR) + "/demo/install/system/setting.cfg",
                  m_game.file("system/setting.cfg"), fs::copy_options::overwrite_existing);
    m_game.write("SelkaVerInfo.ver", "202612160001");
    m_www = m_game.file("../" + fs::path(m_game.path()).filename().string() + "-www");
    m_shots = m_game.file("shots");
    fs::create_directories(m_www + "/pc/jscs");
    fs::create_directories(m_www + "/pc/home");
    std::ofstream(m_www + "/pc/home/face.html") << "<html><body><h1>News</h1></body></html>";
}

// Kills leftover launchers before stopping the server. The error_code overload keeps a missing web
// folder from throwing.
void LauncherRunFixture::TearDown()
{
    for (pid_t pid : launchersInGameFolder())
        ::kill(pid, SIGKILL);
    m_server.reset();
    std::error_code ec;
    fs::remove_all(m_www, ec);
}

// The archive is taken by value, so adding the version file leaves the caller's builder unchanged.
// The result is served as jscs/<from>.zip, for example 202612160001.zip.
void LauncherRunFixture::addPatch(const std::string& from, const std::string& to, ZipBuilder archive)
{
    if (!to.empty())
        archive.file("2026OrvVerInfo_New.ver", to + "\r\n");
    archive.writeTo(m_www + "/pc/jscs/" + from + ".zip");
}

// Writes the version in binary mode with no line ending, so the file holds exactly the given
// string.
void LauncherRunFixture::setServerVersion(const std::string& version)
{
    std::ofstream(m_www + "/pc/jscs/2026OrvVerInfo_New.ver", std::ios::binary) << version;
}

// If nginx fails to start, ASSERT_TRUE returns from this function before debugcfg.ini is written.
void LauncherRunFixture::serve(const std::string& extraConfig, const std::string& certificate)
{
    m_server = std::make_unique<NginxServer>(m_www, certificate, extraConfig);
    ASSERT_TRUE(m_server->running()) << m_server->errorLog();
    m_game.write("debugcfg.ini",
                 "[Config]\r\ndataRoot=" + m_server->url("/") + "\r\ncaFile=" + testCaFile() + "\r\n");
}

// The runner's first word becomes the program and the launcher path its first argument. With no
// runner, the launcher itself is the program.
std::unique_ptr<RunningChild> LauncherRunFixture::launch(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = m_launcherRunner;
    command.push_back(m_game.file(m_launcherName));
    command.insert(command.end(), arguments.begin(), arguments.end());
    const std::string program = command.front();
    command.erase(command.begin());
    return std::make_unique<RunningChild>(program, command, m_game.path(),
                                          std::map<std::string, std::string>{
                                              {"XDG_RUNTIME_DIR", m_game.path()},
                                              {"XDG_CONFIG_HOME", m_game.file("config")},
                                              {"TOLVANE_MESSAGEBOX_LOG", m_game.file("boxes.txt")},
                                              {"TOLVANE_SCREENSHOT_DIR", m_shots},
                                              {"SELKA_CLIENT_AUTOCLOSE_MS", "300"},
                                          });
}

// Counts screenshots named "<anything>-<stage>.png"; a file named exactly "-ready.png" does not
// count for "ready". A missing shots folder yields 0.
int LauncherRunFixture::stageCount(const std::string& stage) const
{
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(m_shots, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string suffix = "-" + stage + ".png";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ++count;
    }
    return count;
}

// Polls every 50 ms and returns true once a single matching screenshot exists.
bool LauncherRunFixture::waitForStage(const std::string& stage, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (stageCount(stage) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Coordinates are relative to the launcher's first visible window. Returns false if no window is
// found; the result of the xdotool click is ignored.
bool LauncherRunFixture::clickWindow(RunningChild& launcher, int x, int y)
{
    const std::string window = commandOutput("xdotool search --onlyvisible --pid " +
                                             std::to_string(launcher.pid()) + " 2>/dev/null | head -n 1");
    if (window.empty())
        return false;
    const std::string id = window.substr(0, window.find('\n'));
    const int ignored = std::system(("xdotool windowraise " + id + " mousemove --window " + id + " " +
                                     std::to_string(x) + " " + std::to_string(y) + " click 1")
                                        .c_str());
    (void)ignored;
    return true;
}

// Clicks the start button's centre, (610 + 220/2, 448 + 64/2) = (720, 480), up to ten times.
// Succeeds only once the launcher process has ended.
bool LauncherRunFixture::pressStart(RunningChild& launcher)
{
    // Other tests show windows on the same display, possibly over ours: raise ours, press, and
    // press again if the launcher has not ended a moment later.
    for (int attempt = 0; attempt < 10 && launcher.running(); ++attempt) {
        // The demo skin's start button: control_begin 610 448, 220 x 64.
        clickWindow(launcher, 720, 480);
        // Waits up to 2 s (40 × 50 ms) for the launcher to exit before pressing again.
        for (int i = 0; i < 40 && launcher.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !launcher.running();
}

// Clicks the close button's centre, (822 + 13, 10 + 13) = (835, 23). Returns true as soon as the
// launcher has no visible window; after ten presses it gives up and returns false.
bool LauncherRunFixture::pressClose(RunningChild& launcher)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The demo skin's close button: control_close 822 10, 26 x 26.
        if (!clickWindow(launcher, 835, 23))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
}

std::vector<pid_t> LauncherRunFixture::launchersInGameFolder() const
{
    std::vector<pid_t> pids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code linkError;
        // read_symlink fails for processes this user may not inspect. Those processes fall through
        // to the command-line check.
        const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
        // A launcher run directly has the launcher as its exe. One started through a runner is
        // matched by its Windows-style first argument instead.
        if (!linkError && exe.parent_path() == fs::path(m_game.path()) && exe.filename() == m_launcherName)
            pids.push_back(static_cast<pid_t>(std::stoi(name)));
        else if (!m_launcherRunner.empty() &&
                 runsLauncherOf(it->path() / "cmdline", m_game.path(), m_launcherName))
            pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

std::string LauncherRunFixture::messageBoxes() const
{
    return m_game.read("boxes.txt");
}

std::string LauncherRunFixture::launcherLog() const
{
    return m_game.read("SelkaLauncher.log");
}

// Lists the pack's entry names, sorted, from packtool's output.
std::vector<std::string> LauncherRunFixture::packEntries(const std::string& pack) const
{
    std::vector<std::string> entries;
    std::istringstream lines(
        commandOutput(std::string(SELKA_TOOLS_DIR) + "/packtool list '" + m_game.file(pack) + "'"));
    // "size<TAB>stored size<TAB>method<TAB>name" per entry; the names, sorted.
    for (std::string line; std::getline(lines, line);)
        entries.push_back(line.substr(line.rfind('\t') + 1));
    // A line without a tab has rfind return npos, so npos + 1 wraps to 0 and the whole line is
    // kept as the name.
    std::sort(entries.begin(), entries.end());
    return entries;
}
