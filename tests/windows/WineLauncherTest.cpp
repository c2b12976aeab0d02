// The Windows launcher under Wine: Tolvane.exe of the 64-bit Windows build in a copy of that
// build's game folder (Qt's DLLs and plug-ins, the stand-in engine DLLs, Hastor.exe, the skin),
// run by this Linux test program through Wine against nginx on loopback HTTPS with the test CA
// as the deployment's extra authority. The window is looked at as the X server shows it.
#include "tests/e2e/LauncherRunFixture.h"

#include <QColor>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class WineLauncher : public LauncherRunFixture
{
protected:
    explicit WineLauncher(const std::string& gameParent = std::string()) : LauncherRunFixture(gameParent)
    {
        m_buildGameDir = SELKA_WINDOWS_GAME_DIR;
        m_launcherName = "Tolvane.exe";
        m_launcherRunner = {SELKA_RUN_UNDER_WINE};
    }

    // The probe program (it appends "tag|flags|show|command line" to probe-runs.txt in its
    // working folder) with a tag to tell copies apart.
    static std::string taggedProbe(const std::string& tag)
    {
        TempGameFolder source;
        fs::copy_file(SELKA_WINDOWS_PROBE, source.file("probe.exe"));
        return source.read("probe.exe") + "\nTAG:" + tag + "\n";
    }

    std::string waitForProbeRun(const std::string& tag, int timeoutMs = 60000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string runs = m_game.read("probe-runs.txt");
            const size_t at = runs.find(tag + "|");
            if (at != std::string::npos && runs.find('\n', at) != std::string::npos)
                return runs.substr(at, runs.find('\n', at) - at);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::string();
    }

    // The launcher's window as the X server shows it (Wine draws it there), kept as `shotName` among
    // the build's screenshots; null when it has none.
    QImage windowOnScreen(RunningChild& launcher, const std::string& shotName = "launcher-wine.png")
    {
        const std::string window = commandOutput("xdotool search --onlyvisible --pid " +
                                                 std::to_string(launcher.pid()) + " 2>/dev/null | head -n 1");
        if (window.empty())
            return QImage();
        const std::string shot = m_game.file("window.png");
        const std::string id = window.substr(0, window.find('\n'));
        commandOutput("xdotool windowraise " + id + "; import -window " + id + " " + shot + " 2>&1");
        QImage image(QString::fromStdString(shot));
        if (!image.isNull()) {
            fs::create_directories(SELKA_WINDOWS_SHOTS_DIR);
            fs::copy_file(shot, std::string(SELKA_WINDOWS_SHOTS_DIR) + "/" + shotName,
                          fs::copy_options::overwrite_existing);
        }
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // The launcher's own picture of its window at the first `stage` it reached.
    std::string firstStagePicture(const std::string& stage) const
    {
        std::string first;
        for (const auto& entry : fs::directory_iterator(m_shots)) {
            const std::string name = entry.path().filename().string();
            const std::string suffix = "-" + stage + ".png";
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                (first.empty() || name < fs::path(first).filename().string()))
                first = entry.path().string();
        }
        return first;
    }

    QImage skinPicture(const std::string& name) const
    {
        return QImage(QString::fromStdString(m_game.file("system/skin/" + name)))
            .convertToFormat(QImage::Format_RGB32);
    }
};

int channelDistance(QRgb a, QRgb b)
{
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Pixels of `rect` in which `a` and `b` differ by more than `tolerance` in a channel (blending
// rounds differently from one processor's code path to another's).
int differingPixels(const QImage& a, const QImage& b, const QRect& rect, int tolerance = 0)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += channelDistance(a.pixel(x, y), b.pixel(x, y)) > tolerance;
    return count;
}

// Pixels of `rect` within a small distance of `colour`: the solid cores of text drawn in it.
int pixelsNearColour(const QImage& image, const QRect& rect, QRgb colour)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += channelDistance(image.pixel(x, y), colour) <= 24;
    return count;
}

// The rightmost column of `rect` holding a pixel near `colour`; -1 when none does.
int rightmostNearColour(const QImage& image, const QRect& rect, QRgb colour)
{
    for (int x = rect.right(); x >= rect.left(); --x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (channelDistance(image.pixel(x, y), colour) <= 24)
                return x;
    return -1;
}

struct StartupCase
{
    const char* name;
    const char* removedFile; // before the run; nullptr: none
    std::vector<std::string> arguments;
    int exitCode;
    const char* boxes;
    bool logWritten;
};

void PrintTo(const StartupCase& c, std::ostream* out)
{
    *out << c.name;
}

class WineLauncherStartup : public WineLauncher, public ::testing::WithParamInterface<StartupCase>
{
};

} // namespace

// The start-up rules: a launcher that ends by itself, with the message boxes it shows and
// whether it came as far as its log.
TEST_P(WineLauncherStartup, EndsAsTheInstallationDecides)
{
    const StartupCase& c = GetParam();
    if (c.removedFile)
        fs::remove(m_game.file(c.removedFile));
    std::vector<std::string> arguments = m_launcherRunner;
    arguments.push_back(m_game.file(m_launcherName));
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const std::string program = arguments.front();
    arguments.erase(arguments.begin());
    const ChildResult result = runChild(program, arguments, m_game.path(),
                                        {{"TOLVANE_MESSAGEBOX_LOG", m_game.file("boxes.txt")}}, 60000);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(messageBoxes(), c.boxes);
    EXPECT_EQ(m_game.exists("SelkaLauncher.log"), c.logWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WineLauncherStartup,
    ::testing::Values(StartupCase{"WithoutVersionFile",
                                  "SelkaVerInfo.ver",
                                  {},
                                  1,
                                  "Message\tCan't Open Version File\n"
                                  "Selka Online\tThe installation is damaged. Please reinstall the game.\n",
                                  false},
                      StartupCase{"InitFileList", nullptr, {"INITFILELIST"}, 0, "", false},
                      StartupCase{"WithoutSkin", "system/setting.cfg", {}, 1, "", false}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// Up to date: the window reaches "ready" and shows the skin as drawn: the background unscaled
// where nothing covers it (the notice area too: the host has no notice page, and a page that
// fails leaves the skin there), the coloured start button over it, and the status and title in
// the skin's colours and places (glyphs differ under Wine, so text is told by its colour and
// extent, not its shape).
TEST_F(WineLauncher, TheSkinnedWindowIsComposedFromTheSkinsPictures)
{
    fs::remove(m_www + "/pc/home/face.html");
    setServerVersion("202612160001");
    serve();
    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last paint
    const QImage window = windowOnScreen(*launcher);
    const QImage background = skinPicture("background.bmp");
    ASSERT_FALSE(background.isNull());
    ASSERT_EQ(window.size(), background.size());

    const QRect notice(30, 64, 566 - 30, 418 - 64);
    EXPECT_EQ(differingPixels(window, background, notice), 0);

    // The start button where its picture is opaque (its rounded corners blend with what is
    // below, which the window system may compose in its own way).
    const QImage beginUp = QImage(QString::fromStdString(m_game.file("system/skin/begin_up.png")))
                               .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(beginUp.isNull());
    int opaque = 0, unlike = 0, unlikeBackground = 0;
    for (int y = 0; y < beginUp.height(); ++y) {
        for (int x = 0; x < beginUp.width(); ++x) {
            const QRgb picture = beginUp.pixel(x, y);
            if (qAlpha(picture) != 255)
                continue;
            ++opaque;
            unlike += channelDistance(window.pixel(610 + x, 448 + y), picture) > 2;
            unlikeBackground += channelDistance(background.pixel(610 + x, 448 + y), picture) > 2;
        }
    }
    EXPECT_GT(opaque, 10000);
    EXPECT_EQ(unlike, 0) << "of " << opaque << " opaque pixels of the start button";
    EXPECT_GT(unlikeBackground, opaque / 2) << "the button differs from the background below it";

    const QRect status(30, 440, 580 - 30, 462 - 440);
    const QRgb statusColour = qRgb(236, 226, 206);
    EXPECT_EQ(pixelsNearColour(background, status, statusColour), 0);
    EXPECT_GT(pixelsNearColour(window, status, statusColour), 5) << "the status line in its colour";
    // The status line changed from the first text, "Checking for updates...", to the shorter
    // "Ready to play": on screen, nothing of the first text is left, wherever the font put it
    // between the notice area and the progress bar. The first text is measured in the
    // launcher's own picture of that stage, so the font does not matter.
    const QImage checking(QString::fromStdString(firstStagePicture("status")));
    ASSERT_EQ(checking.size(), window.size());
    const QRect band(0, 419, 600, 469 - 419);
    const int checkingEnd = rightmostNearColour(checking, band, statusColour);
    const int readyEnd = rightmostNearColour(window, band, statusColour);
    ASSERT_GT(checkingEnd, 30 + 40);
    EXPECT_GT(readyEnd, 30) << "the new status text is shown";
    EXPECT_LT(readyEnd - 30, (checkingEnd - 30) * 4 / 5) << "the old status text is gone";

    const QRect title(200, 0, 460, 40);
    const QRgb titleColour = qRgb(222, 178, 92);
    EXPECT_GT(pixelsNearColour(window, title, titleColour) - pixelsNearColour(background, title, titleColour),
              30)
        << "the title in its colour";

    // The skin's face as Windows has it, so the texts stand where a player's Windows puts them:
    // the status text inside the status area, nothing of it above; the title clear of the
    // window's top edge.
    const QRect aboveStatus(0, 419, 600, 440 - 419);
    EXPECT_EQ(pixelsNearColour(window, aboveStatus, statusColour),
              pixelsNearColour(background, aboveStatus, statusColour))
        << "the status text stands in its area";
    const QRect topEdge(200, 0, 460, 6);
    EXPECT_EQ(pixelsNearColour(window, topEdge, titleColour),
              pixelsNearColour(background, topEdge, titleColour))
        << "the title is clear of the top edge";

    EXPECT_TRUE(pressClose(*launcher));
    EXPECT_TRUE(launcher->wait(20000).exited);
}

// The notice page in the notice area: the page and its picture fetched over HTTPS from the data
// host, trusted through the deployment's CA, and drawn by the rich-text module. The picture's
// colours stand where the page puts it (its top left corner, both halves in place, unscaled), the
// page's own background beside it, and the skin all around the notice area.
TEST_F(WineLauncher, TheNoticePageShowsItsPictureFromTheDataHost)
{
    const QRgb left = qRgb(30, 160, 90), right = qRgb(200, 40, 170);
    QImage banner(160, 90, QImage::Format_RGB32);
    banner.fill(left);
    for (int y = 0; y < banner.height(); ++y)
        for (int x = banner.width() / 2; x < banner.width(); ++x)
            banner.setPixel(x, y, right);
    fs::create_directories(m_www + "/pc/home/images");
    ASSERT_TRUE(banner.save(QString::fromStdString(m_www + "/pc/home/images/banner.png")));
    std::ofstream(m_www + "/pc/home/face.html")
        << "<html><body style=\"background-color: #f4ecd8\"><img src=\"images/banner.png\"></body></html>";
    setServerVersion("202612160001");
    serve();
    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();

    // The notice area (the skin's control_html) and where the picture must stand in it: Qt's
    // rich text keeps a margin of 4 pixels around the page.
    const QRect notice(30, 64, 566 - 30, 418 - 64);
    const QPoint origin = notice.topLeft() + QPoint(4, 4);
    const QRect leftHalf(origin, QSize(80, 90)), rightHalf(origin + QPoint(80, 0), QSize(80, 90));
    // The page shows once it and its picture have arrived; until then the skin is there.
    QImage window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        window = windowOnScreen(*launcher, "launcher-wine-notice.png");
        ASSERT_FALSE(window.isNull());
    } while (pixelsNearColour(window, rightHalf, right) < rightHalf.width() * rightHalf.height() &&
             std::chrono::steady_clock::now() < deadline);

    const int halfPixels = leftHalf.width() * leftHalf.height();
    EXPECT_EQ(pixelsNearColour(window, leftHalf, left), halfPixels) << "the picture's left half";
    EXPECT_EQ(pixelsNearColour(window, rightHalf, right), halfPixels) << "the picture's right half";
    // Beside the picture and below it, the page's background colour only.
    const QRgb page = qRgb(0xf4, 0xec, 0xd8);
    for (const QRect& besides : {QRect(origin.x() + 170, notice.top() + 4, 300, 80),
                                 QRect(notice.left() + 4, origin.y() + 100, 400, 200)})
        EXPECT_EQ(pixelsNearColour(window, besides, page), besides.width() * besides.height());

    // Around the notice area the skin's background is untouched (the strips left, above and
    // below it; the status line's text, drawn higher under Wine, starts a few rows lower).
    const QImage background = skinPicture("background.bmp");
    ASSERT_EQ(window.size(), background.size());
    for (const QRect& around : {QRect(0, notice.top(), notice.left(), notice.height()),
                                QRect(notice.left(), notice.top() - 12, notice.width(), 12),
                                QRect(notice.left(), notice.bottom() + 1, notice.width(), 6)})
        EXPECT_EQ(differingPixels(window, background, around), 0);

    EXPECT_TRUE(pressClose(*launcher));
    EXPECT_TRUE(launcher->wait(20000).exited);
}

// Three levels over HTTPS, trusted through the deployment's CA beside the system's store,
// packed through the stand-in engine's DLLs, then the start button starts the client with its
// argument.
TEST_F(WineLauncher, ThreeLevelsBehindReachTheNewestLevelPackAndStartTheClient)
{
    m_game.write("SELKAClient.exe", taggedProbe("client"));
    m_game.write("Data/3DData/loose.txt", "loose");
    m_game.write("Data/3DData/Char/base.mdl", "base");
    for (int level = 1; level <= 3; ++level)
        addPatch("20261216000" + std::to_string(level), "20261216000" + std::to_string(level + 1),
                 levelArchive(level));
    setServerVersion("202612160004");
    serve();

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready", 120000)) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160004");
    const std::string log = launcherLog();
    // A Windows text file: lines end in CR LF.
    for (const char* level : {"202612160001", "202612160002", "202612160003"})
        EXPECT_NE(log.find(m_server->url("/pc/jscs/") + level + ".zip\r\n"), std::string::npos)
            << level << log;
    EXPECT_EQ(packEntries("Data/3DData/Char.pak"),
              (std::vector<std::string>{"base.mdl", "hero_1.mdl", "hero_2.mdl", "hero_3.mdl"}));
    EXPECT_EQ(packEntries("Data/3DData/MAP.pak"),
              (std::vector<std::string>{"field_1.map", "field_2.map", "field_3.map"}));
    // A file lying directly in Data\3DData is in no pack, so it stays where it is.
    EXPECT_EQ(m_game.read("Data/3DData/loose.txt"), "loose");
    EXPECT_FALSE(m_game.exists("data")) << "a second folder differing only in case";
    EXPECT_EQ(m_game.read("patchnotes/level3.txt"), "level 3\r\n");

    ASSERT_TRUE(pressStart(*launcher));
    const ChildResult result = launcher->wait(20000);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    const std::string run = waitForProbeRun("client");
    // tag|flags|show|command line: the whole command line is a blank and the launch key.
    EXPECT_EQ(run.substr(run.rfind('|') + 1), std::string(" ") + SELKA_LAUNCH_KEY) << run;
    EXPECT_EQ(messageBoxes(), "");
}

// A patch that delivers Tolvane.new: the launcher hands over to Hastor.exe and ends; Hastor
// replaces Tolvane.exe once it is free and starts the new copy (here the probe, which records
// that it ran as Tolvane.exe).
TEST_F(WineLauncher, ANewLauncherInAPatchIsPutInPlaceByHastorAndStarted)
{
    const std::string delivered = taggedProbe("delivered");
    ZipBuilder zip = levelArchive(1);
    zip.file("Tolvane.new", delivered);
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    m_game.write("_DONOTUSEENGINEPACK", "");
    serve();

    auto launcher = launch();
    const ChildResult first = launcher->wait(90000);
    ASSERT_TRUE(first.exited) << launcherLog();
    EXPECT_EQ(stageCount("ready"), 0);

    const std::string run = waitForProbeRun("delivered");
    ASSERT_FALSE(run.empty()) << launcherLog() << m_game.read("Tolvane.new.failed");
    EXPECT_NE(run.find("Tolvane.exe"), std::string::npos) << run;
    EXPECT_EQ(m_game.read("Tolvane.exe"), delivered);
    EXPECT_FALSE(m_game.exists("Tolvane.new"));
    EXPECT_FALSE(m_game.exists("Tolvane.new.failed"));
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
}

namespace {

// A folder with spaces in its name, below which the installer puts the game; "empty" in it is
// what the fixture copies into the game folder before the installer runs (its "system" folder
// takes the fixture's settings).
std::string folderWithSpaces()
{
    const fs::path folder = fs::temp_directory_path() / "selka games";
    fs::create_directories(folder / "empty" / "system");
    return folder.string();
}

// The Windows name of a Linux path (Wine's drive Z: is the root).
std::string windowsPath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// A player's installation made by the release's installer (the release the build's release check
// wrote and signed), run silently as a publisher's automation runs it, into a folder with spaces.
// The game's own files a publisher's payload would bring, the engine's DLLs and the client, are
// the stand-ins, copied in afterwards.
class WineInstalledLauncher : public WineLauncher
{
protected:
    WineInstalledLauncher() : WineLauncher(folderWithSpaces())
    {
        m_buildGameDir = folderWithSpaces() + "/empty";
    }

    void SetUp() override
    {
        WineLauncher::SetUp();
        if (HasFatalFailure())
            return;
        const char* prefix = std::getenv("WINEPREFIX");
        ASSERT_NE(prefix, nullptr);
        // NSIS takes /D= unquoted and last; cmd hands the line to the installer as written.
        const std::string setupName = fs::path(SELKA_WINDOWS_SETUP).filename().string();
        fs::copy_file(SELKA_WINDOWS_SETUP, std::string(prefix) + "/drive_c/" + setupName,
                      fs::copy_options::overwrite_existing);
        const std::string output =
            commandOutput("WINEDEBUG=-all /usr/lib/wine/wine64 cmd.exe /c 'C:\\" + setupName +
                          " /S /D=" + windowsPath(m_game.path()) + "' 2>&1; echo exit=$?");
        ASSERT_NE(output.find("exit=0"), std::string::npos) << output;
        ASSERT_TRUE(m_game.exists("Tolvane.exe")) << output;
        ASSERT_TRUE(m_game.exists("Uninstall.exe")) << output;
        for (const auto& entry : fs::recursive_directory_iterator(m_game.path()))
            if (entry.is_regular_file())
                m_installed.push_back(fs::relative(entry.path(), m_game.path()).generic_string());
        for (const char* engine : {"GrallicGXExecutive.dll", "GrallicFileStorage.dll"})
            fs::copy_file(std::string(SELKA_WINDOWS_GAME_DIR) + "/" + engine, m_game.file(engine),
                          fs::copy_options::overwrite_existing);
    }

    std::vector<std::string> m_installed;
};

} // namespace

// The whole way of a player's installation: installed, patched three levels from the patch host,
// the client started; then uninstalled, with the player's save kept.
TEST_F(WineInstalledLauncher, PatchesThreeLevelsStartsTheClientAndUninstallsKeepingThePlayersFiles)
{
    EXPECT_TRUE(std::find(m_installed.begin(), m_installed.end(), "GrallicGXExecutive.dll") ==
                m_installed.end())
        << "the release installs the engine stand-in";
    m_game.write("SELKAClient.exe", taggedProbe("client"));
    for (int level = 1; level <= 3; ++level)
        addPatch("20261216000" + std::to_string(level), "20261216000" + std::to_string(level + 1),
                 levelArchive(level));
    setServerVersion("202612160004");
    serve();

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready", 120000)) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160004");
    EXPECT_EQ(packEntries("Data/3DData/Char.pak"),
              (std::vector<std::string>{"hero_1.mdl", "hero_2.mdl", "hero_3.mdl"}));
    ASSERT_TRUE(pressStart(*launcher));
    EXPECT_TRUE(launcher->wait(20000).exited);
    const std::string run = waitForProbeRun("client");
    EXPECT_EQ(run.substr(run.rfind('|') + 1), std::string(" ") + SELKA_LAUNCH_KEY) << run;

    m_game.write("save/slot1.sav", "saved game");
    const std::string output =
        commandOutput(std::string(SELKA_RUN_UNDER_WINE) + " '" + m_game.file("Uninstall.exe") + "' /S 2>&1");
    // The uninstaller copies itself away and works on after the first process ended.
    for (int i = 0; i < 600 && m_game.exists("Uninstall.exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (const std::string& name : m_installed)
        EXPECT_FALSE(m_game.exists(name)) << name << " outlived the uninstaller " << output;
    EXPECT_EQ(m_game.read("save/slot1.sav"), "saved game");
    EXPECT_TRUE(m_game.exists("SelkaLauncher.log"));
    EXPECT_TRUE(m_game.exists("Data/3DData/Char.pak")) << "the patched game's files are the player's";
}
