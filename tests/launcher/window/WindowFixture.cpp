/*
 * Builds the plain-colour test skin in the temporary game folder, opens the main dialog on it, and
 * gives tests ways to read its pixels and send it pointer input. writeSkin must run before
 * openDialog, because openDialog loads the settings from the files writeSkin writes. openDialog
 * hands the dialog a RecordingSequence that the dialog then owns, and keeps only a raw pointer in
 * m_sequence for the tests to inspect. Each pointer helper waits briefly after its event, so the
 * event is handled before the test checks the window.
 */
#include "tests/launcher/window/WindowFixture.h"

#include "patch/sequence/PatchState.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QWindow>

namespace skin {
// Red steps by 40 with the index, so each list entry gets its own colour; highlighted entries add
// blue and plain ones green. For example, index 2 gives (80, 0, 200) highlighted and (80, 160, 0)
// plain.
QColor resolutionItem(int index, bool highlighted)
{
    return highlighted ? QColor(index * 40, 0, 200) : QColor(index * 40, 160, 0);
}
// Green steps by 60 with the index; highlighted entries pair it with blue 120 and plain ones with
// red 120. For example, index 1 gives (0, 60, 120) and (120, 60, 0).
QColor interfaceItem(int index, bool highlighted)
{
    return highlighted ? QColor(0, index * 60, 120) : QColor(120, index * 60, 0);
}
} // namespace skin

// A null format lets Qt pick the format from the file suffix. The parent folder is made first so
// the save has a folder to write into.
void writeSolidImage(const std::string& path, int w, int h, const QColor& color, const char* format)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    ASSERT_TRUE(image.save(QString::fromStdString(path), format)) << path;
}

// The images mix bmp, png and tif files. List entries are numbered from 1 in both the file names
// and the setting keys, so entry i is written as res(i+1).png and image_combo(i+1).
void WindowFixture::writeSkin(const std::string& extra)
{
    const std::string dir = m_game.file("system/skin/");
    writeSolidImage(dir + "bg.bmp", 400, 300, skin::background);
    writeSolidImage(dir + "begin_up.png", 60, 20, skin::beginUp);
    writeSolidImage(dir + "begin_down.png", 60, 20, skin::beginDown);
    writeSolidImage(dir + "close_up.tif", 20, 20, skin::closeUp);
    writeSolidImage(dir + "close_down.png", 20, 20, skin::closeDown);
    writeSolidImage(dir + "check_off.png", 12, 12, skin::unchecked);
    writeSolidImage(dir + "check_on.bmp", 12, 12, skin::checked);
    writeSolidImage(dir + "bar.png", kBarWidth, kBarHeight, skin::bar);
    writeSolidImage(dir + "cell.png", kCellWidth, kCellHeight, skin::cell);
    writeSolidImage(dir + "cover.png", 100, 24, skin::cover);
    std::string items;
    for (int i = 0; i < kResolutionCount; ++i) {
        const std::string n = std::to_string(i + 1);
        writeSolidImage(dir + "res" + n + ".png", 100, 20, skin::resolutionItem(i, false));
        writeSolidImage(dir + "res" + n + "s.png", 100, 20, skin::resolutionItem(i, true));
        items +=
            "image_combo" + n + " = res" + n + ".png\nimage_combo" + n + "selected = res" + n + "s.png\n";
    }
    for (int i = 0; i < kInterfaceCount; ++i) {
        const std::string n = std::to_string(i + 1);
        writeSolidImage(dir + "if" + n + ".png", 100, 20, skin::interfaceItem(i, false));
        writeSolidImage(dir + "if" + n + "s.png", 100, 20, skin::interfaceItem(i, true));
        items += "image_interface_combo" + n + " = if" + n + ".png\nimage_interface_combo" + n +
                 "selected = if" + n + "s.png\n";
    }
    // A notice host nothing answers on keeps the view hidden unless a test serves a page.
    m_game.write("debugcfg.ini", "[Config]\ndataRoot=http://127.0.0.1:9/\n");
    // setting.cfg selects the skin section [t] and lists the images above, control positions,
    // fonts, colours and texts. extra is appended last, so its lines land inside the same section.
    m_game.write("system/setting.cfg",
                 "usingSkin = [t]\n[t]\n"
                 "path_image = system\\skin\\\n"
                 "image_background = bg.bmp\n"
                 "image_begin_up = begin_up.png\nimage_begin_down = begin_down.png\n"
                 "image_close_up = close_up.tif\nimage_close_down = close_down.png\n"
                 "image_checkBoxUnchecked = check_off.png\nimage_checkBoxChecked = check_on.bmp\n"
                 "image_progressBar = bar.png\nimage_progressCell = cell.png\n"
                 "image_combo_cover = cover.png\nimage_interface_combo_cover = cover.png\n" +
                     items +
                     "control_begin = 300 250\ncontrol_close = 370 5\ncontrol_checkbox = 498 200\n"
                     "control_windowMode = 516 212\ncontrol_progress = 20 250\n"
                     "control_status = 20 220 220 240\ncontrol_title = 20 30\n"
                     "control_html = 20 60 220 200\n"
                     "control_resolution = 448 40 548 64\ncontrol_interface = 448 100 548 124\n"
                     "font_name = \"DejaVu Sans\"\nfont_size = 12\n"
                     "font_status_color = 255 255 0\nfont_title_color = 0 255 255\n"
                     "font_control_color = 255 128 0\n"
                     "flag_show_title = true\n"
                     "text_title = \"Selka \"\ntext_check = \"Checking\"\ntext_windowMode = \"Window\"\n"
                     "messageBox_caption = \"Selka\"\n"
                     "messageBox_message_failedExitDuringPacking = \"Wait for packing\"\n" +
                     extra);
}

void WindowFixture::openDialog()
{
    ASSERT_TRUE(m_settings.loadSkin());
    // The installed version is written into the patch state before prepareRun is given that state.
    std::snprintf(patchState().installedVersion, sizeof patchState().installedVersion, "%s", "0001.0002");
    const DeploymentSettings deployment = prepareRun(patchState());
    m_dialog = std::make_unique<CMainDialog>(m_settings, deployment, m_host);
    auto sequence = std::make_unique<RecordingSequence>();
    // The dialog owns the sequence after the move, so m_sequence stays valid only while m_dialog
    // lives.
    m_sequence = sequence.get();
    m_dialog->setSequence(std::move(sequence));
    if (m_noticeModuleSource)
        m_dialog->setNoticeModuleSource(m_noticeModuleSource);
    m_dialog->move(100, 100);
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dialog.get()));
    // A short wait lets events queued by showing the window be handled before the test starts.
    QTest::qWait(20);
}

QColor WindowFixture::backgroundAt(int x, int y) const
{
    return m_dialog->background().pixelColor(x, y);
}

QImage WindowFixture::screen() const
{
    // Converted to RGB32 so pixels can be compared with the skin colours whatever format the grab
    // returns.
    return m_dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void WindowFixture::hover(QPoint p)
{
    QTest::mouseMove(m_dialog->windowHandle(), p);
    // The short wait after each pointer event lets it be delivered and handled before the test
    // looks at the window.
    QTest::qWait(10);
}

void WindowFixture::press(QPoint p)
{
    QTest::mousePress(m_dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::qWait(10);
}

void WindowFixture::release(QPoint p)
{
    QTest::mouseRelease(m_dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::qWait(10);
}

void WindowFixture::dragTo(QPoint p)
{
    QTest::mouseMove(m_dialog->windowHandle(), p);
    QTest::qWait(10);
}
