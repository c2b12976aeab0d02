// The demo installation's skin in the window's states, saved as screenshots into the build
// folder for people to look at; the pixels that tell the states apart are checked too.
#include "launcher/MainDialog.h"
#include "patch/sequence/PatchState.h"
#include "tests/launcher/RecordingUi.h"
#include "tests/launcher/window/LoopbackPageServer.h"
#include "tests/support/TempGameFolder.h"

#include "launcher/SkinComboBox.h"
#include "launcher/SkinImage.h"
#include "launcher/notice/NoticeView.h"

#include <QAbstractItemView>
#include <QPainter>

#include <QDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The notice page served at the skin's news path. Its styles are inline and it loads no other
// resources, so the screenshot shows the page as written.
const char* const kNews = R"(<html><head><style>
body{margin:0;font-family:'DejaVu Sans',sans-serif;background:#0e1328;color:#e9e2d0}
.hero{height:150px;background:linear-gradient(120deg,#3b1f5e,#a4572a);padding:18px 22px;box-sizing:border-box}
.hero h1{margin:0;font-size:26px;color:#ffe7a8;text-shadow:0 2px 4px #000}
.hero p{margin:6px 0 0;font-size:13px}
ul{list-style:none;margin:0;padding:10px 22px}
li{padding:7px 0;border-bottom:1px solid #2b3152;font-size:13px}
li b{color:#deb25c;margin-right:8px}
</style></head><body>
<div class='hero'><h1>Season of the Ember Moon</h1><p>New realm, new raids and the return of the Night Market.</p></div>
<ul><li><b>[Event]</b>Double experience weekend starts Friday 18:00</li>
<li><b>[Patch]</b>Version 0001.0003 notes: class balance and bug fixes</li>
<li><b>[Notice]</b>Scheduled maintenance on Wednesday, 06:00 - 08:00</li>
<li><b>[Guide]</b>New to Selka? Start with the traveller's handbook</li></ul>
</body></html>)";

// Makes a throwaway game folder from the demo installation with the game's skin, and a loopback
// server standing in for the notice host.
class ScreenshotTest : public ::testing::Test
{
protected:
    // Order matters here. The server must be started before its root goes into debugcfg.ini, and
    // the skin files must be in place before loadSkin reads them.
    void SetUp() override
    {
        m_server.page("/pc/home/face.html", kNews);
        m_server.start();
        fs::copy(std::string(SELKA_SOURCE_DIR) + "/demo/install/system", m_game.file("system"),
                 fs::copy_options::recursive);
        fs::copy(std::string(SELKA_GAME_DIR) + "/system/skin", m_game.file("system/skin"),
                 fs::copy_options::recursive);
        // Points the data root at the loopback server, so the dialog's notice view fetches kNews
        // from it.
        m_game.write("debugcfg.ini", "[Config]\ndataRoot=" + m_server.root() + "\n");
        ASSERT_TRUE(m_settings.loadSkin());
        // The installed version is set in the shared patch state before the test hands that state
        // to prepareRun.
        std::snprintf(patchState().installedVersion, sizeof patchState().installedVersion, "%s", "0001.0002");
        QDir().mkpath(SELKA_SCREENSHOT_DIR);
    }

    // Writes into the screenshot folder made in SetUp; a failed save fails the test and prints the
    // path.
    void save(const QImage& image, const char* name)
    {
        const QString path = QStringLiteral(SELKA_SCREENSHOT_DIR "/") + name;
        ASSERT_TRUE(image.save(path)) << path.toStdString();
    }

    LoopbackPageServer m_server;
    TempGameFolder m_game;
    LauncherSettings m_settings;
    RecordingUi m_host;
};

} // namespace

TEST_F(ScreenshotTest, DemoSkinCheckingDownloadingAndReady)
{
    CMainDialog dialog(m_settings, prepareRun(patchState()), m_host);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The notice view may not exist yet, so the wait checks for it before asking whether it is
    // visible. It waits for up to 15 seconds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialog.noticeView() && dialog.noticeView()->isVisible(); }, 15000));
    QTest::qWait(800); // let the page paint

    const QRect begin = dialog.beginRect();
    ASSERT_FALSE(begin.isEmpty());
    const QPoint beginCentre = begin.center();
    // Pixels are read from the dialog's background image, not from a grab. While checking, the
    // begin button must be grey there, with equal red, green and blue.
    const QColor greyStart = dialog.background().pixelColor(beginCentre);
    EXPECT_EQ(greyStart.red(), greyStart.green());
    EXPECT_EQ(greyStart.green(), greyStart.blue());
    save(dialog.grab().toImage(), "window-checking.png");

    dialog.SetStatusText(m_settings.textDownload);
    dialog.SetProgress(0.0f);
    // Raises progress in steps up to about 0.4, so a quarter of the way along the bar is filled
    // and three quarters is not. For a 200-pixel bar, the two samples sit 50 and 150 pixels from
    // its left edge.
    for (float r = 0.05f; r <= 0.42f; r += 0.05f)
        dialog.SetProgress(r);
    const QRect bar = dialog.progressRect();
    const QColor filled = dialog.background().pixelColor(bar.left() + bar.width() / 4, bar.center().y());
    const QColor empty = dialog.background().pixelColor(bar.left() + bar.width() * 3 / 4, bar.center().y());
    EXPECT_NE(filled, empty);
    save(dialog.grab().toImage(), "window-downloading.png");

    dialog.SetProgress(1.0f, true);
    dialog.SetStatusText(m_settings.textBegin);
    dialog.SetReady();
    // Once ready, the same pixel must have colour, so its red and blue must differ.
    const QColor colouredStart = dialog.background().pixelColor(beginCentre);
    EXPECT_NE(colouredStart.red(), colouredStart.blue());
    // Two moves, the first 20 pixels to the left, make the pointer arrive at the centre by moving,
    // so the dialog sees it come over the button.
    QTest::mouseMove(dialog.windowHandle(), beginCentre - QPoint(20, 0));
    QTest::mouseMove(dialog.windowHandle(), beginCentre);
    QTest::qWait(50);
    EXPECT_TRUE(dialog.beginHoverShown());
    save(dialog.grab().toImage(), "window-ready.png");

    // Open list over the window, for the record.
    QTest::mouseClick(dialog.resolutionList(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::qWait(200);
    QImage withList = dialog.grab().toImage();
    // The open list is a window of its own and is missing from the dialog's grab. It is painted
    // onto the image at its place relative to the dialog.
    if (QWidget* popup = dialog.resolutionList()->view()->window(); popup && popup->isVisible()) {
        QPainter p(&withList);
        p.drawPixmap(dialog.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    }
    save(withList, "window-list-open.png");
    // Closes the list so no popup stays open when the dialog is destroyed.
    dialog.resolutionList()->hidePopup();
}
