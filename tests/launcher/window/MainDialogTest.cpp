// The launcher window on a skin of plain colours: what the composed background holds in each
// state, what the mouse does, the lists, and how the dialog ends.
#include "tests/launcher/window/WindowFixture.h"

#include "launcher/QtLauncherUi.h"
#include "launcher/SkinComboBox.h"
#include "launcher/SkinImage.h"
#include "launcher/TolvaneApp.h"
#include "patch/sequence/PatchState.h"

#include <QAbstractItemView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <QApplication>

#include <optional>
#include <set>

namespace {

// Converts a colour to a grey of the same brightness with integer weights that sum to 1024, so
// white stays 255 and pure red (255, 0, 0) gives 306 × 255 / 1024 = 76.
QColor grey(const QColor& c)
{
    const int l = (306 * c.red() + 601 * c.green() + 117 * c.blue()) / 1024;
    return QColor(l, l, l);
}

// Hover and click targets, offset from each control's top-left corner so they land inside the
// control.
const QPoint kBeginCentre = kBegin + QPoint(30, 10);
const QPoint kCloseCentre = kClose + QPoint(10, 10);
const QPoint kCheckboxCentre = kCheckbox + QPoint(6, 6);

} // namespace

using MainDialogTest = WindowFixture;

// Before SetReady the start button is drawn as grey(beginUp), and hovering or clicking it does
// nothing. After SetReady the composed background holds beginUp and the hover image beginDown is
// painted only on screen.
TEST_F(MainDialogTest, StartButtonIsGreyAndDeadUntilReadyThenColouredAndLive)
{
    writeSkin();
    openDialog();
    EXPECT_EQ(backgroundAt(kBeginCentre.x(), kBeginCentre.y()), grey(skin::beginUp));
    // Pins grey's result to fixed numbers, so a change to the formula is caught rather than only
    // compared with itself.
    EXPECT_EQ(QColor(87, 87, 87), grey(skin::beginUp));

    hover(kBeginCentre);
    EXPECT_FALSE(m_dialog->beginHoverShown());
    press(kBeginCentre);
    release(kBeginCentre);
    EXPECT_EQ(m_sequence->confirms, 0);
    EXPECT_TRUE(m_dialog->isVisible());

    // SetReady must recompose the background; the next check reads the background itself, not the
    // screen.
    m_dialog->SetReady();
    EXPECT_EQ(backgroundAt(kBeginCentre.x(), kBeginCentre.y()), skin::beginUp);
    // One pixel off the earlier hover, so the pointer moves again now that the button is live.
    hover(kBeginCentre + QPoint(1, 0));
    EXPECT_TRUE(m_dialog->beginHoverShown());
    EXPECT_EQ(screen().pixelColor(kBeginCentre), skin::beginDown);
    press(kBeginCentre);
    release(kBeginCentre);
    EXPECT_EQ(m_sequence->confirms, 1);

    // A point well away from the button, near the bottom-left of the window.
    hover(QPoint(5, 290));
    EXPECT_FALSE(m_dialog->beginHoverShown());
    EXPECT_EQ(screen().pixelColor(kBeginCentre), skin::beginUp);
}

// Runs the same checks on a skin that declares a repair button and one that does not. Without the
// button, its area shows plain background and clicks there never reach the sequence.
TEST_F(MainDialogTest, TheRepairButtonIsOptionalGreyUntilReadyThenLive)
{
    const QColor repairUp(30, 160, 160);
    const QColor repairDown(160, 30, 160);
    // Top-left of the repair button; the 80 × 16 size matches the images written below, and the
    // centre is half of it.
    const QPoint repair(300, 150); // 80 x 16
    const QPoint centre = repair + QPoint(40, 8);
    struct Case
    {
        const char* what;
        bool withButton;
    };
    for (const Case& c : {Case{"a skin with the button", true}, Case{"a skin without it", false}}) {
        SCOPED_TRACE(c.what);
        // Fresh settings each round, so state saved by the previous dialog cannot leak into the
        // next.
        m_settings = LauncherSettings();
        writeSkin(c.withButton ? "control_repair = 300 150\nimage_repair_up = repair_up.png\n"
                                 "image_repair_down = repair_down.png\n"
                               : "");
        // The images exist in both rounds, so only the skin's control lines decide whether the
        // button appears.
        writeSolidImage(m_game.file("system/skin/repair_up.png"), 80, 16, repairUp);
        writeSolidImage(m_game.file("system/skin/repair_down.png"), 80, 16, repairDown);
        openDialog();
        // A skin without the control leaves the repair rectangle empty, and hit tests use that
        // rectangle.
        EXPECT_EQ(m_dialog->repairRect().isEmpty(), !c.withButton);
        EXPECT_EQ(backgroundAt(centre.x(), centre.y()), c.withButton ? grey(repairUp) : skin::background);

        // Dead until the run is ready.
        hover(centre);
        press(centre);
        release(centre);
        // Pressed before ready, the button must not call the sequence.
        EXPECT_EQ(m_sequence->repairs, 0);

        m_dialog->SetReady();
        EXPECT_EQ(backgroundAt(centre.x(), centre.y()), c.withButton ? repairUp : skin::background);
        hover(centre + QPoint(1, 0));
        EXPECT_EQ(m_dialog->repairHoverShown(), c.withButton);
        EXPECT_EQ(screen().pixelColor(centre), c.withButton ? repairDown : skin::background);
        press(centre);
        release(centre);
        // The repair button must not act as the start button: confirms stays 0 in both rounds.
        EXPECT_EQ(m_sequence->repairs, c.withButton ? 1 : 0);
        EXPECT_EQ(m_sequence->confirms, 0);
        // Destroys the dialog before the next round opens a new one on the rewritten skin.
        m_dialog.reset();
    }
}

// Each case writes the skin, applies a series of SetProgress calls and checks single columns of
// the composed background inside and beside the cell rows.
TEST_F(MainDialogTest, ProgressCellsForBothCellTypesAndAfterGoingBack)
{
    // Cell top: bar bottom 260 - cell height 4 - 2 = 254; rows 254..257 hold cells.
    struct Case
    {
        const char* name;
        // When true the skin sets flag_progress_cell_type, which gives the spaced cells; otherwise
        // cells run pixel by pixel.
        bool cellType;
        // Steps are applied in order, so later entries check that a smaller ratio erases cells
        // drawn by an earlier, larger one.
        std::vector<std::pair<float, bool>> steps; // ratio, full redraw
        std::vector<int> cellXs;                   // columns painted with the cell colour
        std::vector<int> barXs;                    // columns still showing the bar
    };
    const std::vector<Case> cases = {
        // Pixel by pixel: cells start at 22 and each is 3 wide.
        {"half, pixel cells", false, {{0.5f, false}}, {22, 60, 122}, {20, 21, 123, 150}},
        // Spaced cells 6 apart: 27..29 painted, 30..32 gap, last cell at 111.
        {"half, spaced cells", true, {{0.5f, false}}, {27, 29, 33, 111, 113}, {26, 30, 32, 114, 117, 150}},
        {"back from half to a fifth", false, {{0.5f, false}, {0.2f, false}}, {22, 62}, {63, 100, 122}},
        {"spaced, back and forth", true, {{0.8f, false}, {0.1f, false}}, {27, 39, 41}, {42, 45, 100}},
        // The bar stops one step and a cell before its right edge.
        {"full with full redraw", false, {{0.3f, false}, {1.0f, true}}, {22, 150, 217}, {218, 219}},
        {"above one is ignored", false, {{0.25f, false}, {1.5f, false}}, {22, 72}, {73, 150}},
        {"zero clears", true, {{0.5f, false}, {0.0f, false}}, {}, {27, 29, 111}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog goes before the skin file is rewritten and the settings reset; openDialog
        // then builds a new one from both.
        m_dialog.reset();
        writeSkin(c.cellType ? "flag_progress_cell_type = true\n" : "");
        m_settings = LauncherSettings();
        openDialog();
        for (const auto& [ratio, full] : c.steps)
            m_dialog->SetProgress(ratio, full);
        for (int x : c.cellXs) {
            // Rows 254 and 257 are the first and last cell rows. Rows 253 and 258 must still show
            // the bar, so a cell never grows taller than 4 pixels.
            EXPECT_EQ(backgroundAt(x, 254), skin::cell) << "x " << x;
            EXPECT_EQ(backgroundAt(x, 257), skin::cell) << "x " << x;
            EXPECT_EQ(backgroundAt(x, 253), skin::bar) << "x " << x;
            EXPECT_EQ(backgroundAt(x, 258), skin::bar) << "x " << x;
        }
        // Gap columns are checked on a middle row, 255. In the spaced case, columns 30..32 between
        // the first two cells stay bar.
        for (int x : c.barXs)
            EXPECT_EQ(backgroundAt(x, 255), skin::bar) << "x " << x;
        // What the player sees matches the composed background.
        EXPECT_EQ(screen().copy(m_dialog->progressRect()),
                  m_dialog->background().copy(m_dialog->progressRect()));
    }
}

// PostProgress is called from a worker thread. Right after the worker joins, column 60 (inside the
// half-way cells, 22..122) still shows the bar, so the drawing waits for the window's thread. A 20
// ms event loop lets it run.
TEST_F(MainDialogTest, ProgressFromAnotherThreadIsDrawnOnTheWindowsThread)
{
    writeSkin();
    openDialog();
    std::thread worker([this] { m_dialog->PostProgress(0.5f); });
    worker.join();
    EXPECT_EQ(backgroundAt(60, 255), skin::bar);
    QTest::qWait(20);
    EXPECT_EQ(backgroundAt(60, 255), skin::cell);
}

// A click toggles settings.windowMode. The checked state lives only in an overlay painted on
// screen, so the composed background keeps the unchecked box throughout.
TEST_F(MainDialogTest, CheckBoxTogglesWindowModeAndShowsTheCheckedOverlay)
{
    writeSkin();
    openDialog();
    // The fixture's default settings start with window mode off; the toggles below rely on it.
    ASSERT_FALSE(m_settings.windowMode);
    EXPECT_EQ(backgroundAt(kCheckboxCentre.x(), kCheckboxCentre.y()), skin::unchecked);
    EXPECT_EQ(screen().pixelColor(kCheckboxCentre), skin::unchecked);

    press(kCheckboxCentre);
    release(kCheckboxCentre);
    EXPECT_TRUE(m_settings.windowMode);
    EXPECT_EQ(screen().pixelColor(kCheckboxCentre), skin::checked);
    // The overlay is painted over the background, which keeps the unchecked box.
    EXPECT_EQ(backgroundAt(kCheckboxCentre.x(), kCheckboxCentre.y()), skin::unchecked);

    press(kCheckboxCentre);
    release(kCheckboxCentre);
    EXPECT_FALSE(m_settings.windowMode);
    EXPECT_EQ(screen().pixelColor(kCheckboxCentre), skin::unchecked);
}

// A saved windowMode of true shows the checked overlay as soon as the dialog opens, with no click.
TEST_F(MainDialogTest, SavedWindowModeStartsChecked)
{
    writeSkin();
    m_settings.windowMode = true;
    openDialog();
    EXPECT_TRUE(m_dialog->checkedOverlayShown());
    EXPECT_EQ(screen().pixelColor(kCheckboxCentre), skin::checked);
}

// All cases share one dialog: each drag moves it by (30, 20) from the position read at the start
// of that case, and the press still acts on the control under it.
TEST_F(MainDialogTest, APressAnywhereMovesTheWindowAndAControlStillActs)
{
    struct Case
    {
        const char* name;
        QPoint point;
        bool togglesWindowMode;
    };
    const std::vector<Case> cases = {
        {"free point", QPoint(380, 150), false},
        {"check box", kCheckboxCentre, true},
        {"start button before ready", kBeginCentre, false},
    };
    writeSkin();
    openDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is read per case because the check-box case flips it on the shared dialog.
        const bool modeBefore = m_settings.windowMode;
        const QPoint before = m_dialog->pos();
        hover(c.point);
        press(c.point);
        // Drags with the button held; the window follows, so the pointer keeps the same window
        // coordinates.
        dragTo(c.point + QPoint(30, 20));
        // The window followed the pointer: the pointer is back at the same window point.
        release(c.point);
        EXPECT_EQ(m_dialog->pos(), before + QPoint(30, 20));
        // The comparison is an exclusive or: the mode flips only in the check-box case, even
        // though that press also dragged the window. A press on the unready start button does
        // neither.
        EXPECT_EQ(m_settings.windowMode, modeBefore != c.togglesWindowMode);
        EXPECT_TRUE(m_dialog->isVisible());
        // Without the button held, moving the pointer moves nothing.
        hover(c.point + QPoint(5, 5));
        EXPECT_EQ(m_dialog->pos(), before + QPoint(30, 20));
    }
}

// While packing runs, both the close button and a system close request only show the "Wait for
// packing" box, one per attempt, and the dialog stays open. Once packing stops, a press alone
// closes it with IDCANCEL and removes the notice view.
TEST_F(MainDialogTest, CloseIsRefusedWhilePackingAndEndsTheDialogOtherwise)
{
    writeSkin();
    openDialog();
    hover(kCloseCentre);
    EXPECT_TRUE(m_dialog->closeHoverShown());
    EXPECT_EQ(screen().pixelColor(kCloseCentre), skin::closeDown);

    // From here, both close routes are refused.
    m_dialog->SetPackingRunning(true);
    press(kCloseCentre);
    release(kCloseCentre);
    m_dialog->close(); // the system's close request follows the same rule
    EXPECT_TRUE(m_dialog->isVisible());
    // Two boxes: one for the button press and one for the close() call.
    ASSERT_EQ(m_host.boxes.size(), 2u);
    EXPECT_EQ(m_host.boxes[0].text, "Wait for packing");
    EXPECT_EQ(m_host.boxes[0].caption, "Selka");
    EXPECT_EQ(m_host.boxes[0].owner, MessageBoxOwner::MainDialog);
    // The notice view survives a refused close.
    EXPECT_NE(m_dialog->noticeView(), nullptr);

    m_dialog->SetPackingRunning(false);
    // A point one pixel off the earlier hover, so hover is set again after the refused attempts.
    hover(kCloseCentre + QPoint(1, 1));
    press(kCloseCentre);
    // The dialog ends on the press: no release follows.
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(m_dialog->result(), IDCANCEL);
    EXPECT_EQ(m_dialog->noticeView(), nullptr);
    // No third box, since packing was off.
    EXPECT_EQ(m_host.boxes.size(), 2u);
}

// The saved resolution picks the list's current index. The cases pin that mapping, with -1 leaving
// no item, so the face shows the bare cover. The saved value itself is not rewritten by opening
// the dialog.
TEST_F(MainDialogTest, ListFacesShowTheSavedChoiceOverTheCover)
{
    struct Case
    {
        int savedResolution;
        int expectedIndex;
    };
    const std::vector<Case> cases = {{7, 1}, {5, 5}, {0, 0}, {-1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedResolution);
        m_dialog.reset();
        writeSkin();
        m_settings = LauncherSettings();
        m_settings.resolution = c.savedResolution;
        openDialog();
        EXPECT_EQ(m_dialog->resolutionList()->currentIndex(), c.expectedIndex);
        EXPECT_EQ(m_dialog->resolutionList()->geometry(), kResolutionRect);
        const QImage face = screen();
        const QPoint origin = kResolutionRect.topLeft();
        const QColor expected =
            c.expectedIndex < 0 ? skin::cover : skin::resolutionItem(c.expectedIndex, false);
        // The item covers the face from row 2 and stops 25 pixels short of its right edge.
        EXPECT_EQ(face.pixelColor(origin + QPoint(5, 10)), expected);
        // Columns 74 and 76 sit either side of where the item's face ends; row 1 lies above it,
        // where the cover shows.
        EXPECT_EQ(face.pixelColor(origin + QPoint(74, 10)), expected);
        EXPECT_EQ(face.pixelColor(origin + QPoint(76, 10)), skin::cover);
        EXPECT_EQ(face.pixelColor(origin + QPoint(5, 1)), skin::cover);
        // The saved value stays what it was until the player chooses.
        EXPECT_EQ(m_settings.resolution, c.savedResolution);
    }
}

// The saved image path picks the interface list's index by exact text. A path that matches none,
// even one that differs only in letter case ("DATA"), ends on index 1.
TEST_F(MainDialogTest, InterfaceListFollowsTheSavedImagePath)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"data\\interface\\windows\\image_path.bin", 0},
        {"data\\interface\\windows\\image_path_grey.bin", 1},
        {"data\\interface\\windows\\image_path_pink.bin", 2},
        {"data\\interface\\windows\\image_pink.bin", 1},
        {"DATA\\interface\\windows\\image_path.bin", 1},
    };
    for (const auto& [path, index] : cases) {
        SCOPED_TRACE(path);
        m_dialog.reset();
        writeSkin();
        m_settings = LauncherSettings();
        m_settings.imagePath = path;
        openDialog();
        EXPECT_EQ(m_dialog->interfaceList()->currentIndex(), index);
        EXPECT_EQ(screen().pixelColor(kInterfaceRect.topLeft() + QPoint(5, 10)),
                  skin::interfaceItem(index, false));
    }
}

// Opens each list with a real click, picks a row from the popup and checks that the choice reaches
// settings. Row 2 of the interface list stores the path that index 2 came from in the test above.
TEST_F(MainDialogTest, ChoosingFromTheOpenListsStoresTheChoice)
{
    writeSkin();
    openDialog();
    struct Case
    {
        CSkinComboBox* list;
        int row;
    };
    for (const Case& c : {Case{m_dialog->resolutionList(), 4}, Case{m_dialog->interfaceList(), 2}}) {
        QTest::mouseClick(c.list, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QAbstractItemView* view = c.list->view();
        // The popup opens through the event loop, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 2000));
        // The open list ignores a release that follows the opening press within a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const QRect item = view->visualRect(view->model()->index(c.row, 0));
        // Rows must be exactly CSkinComboBox::kItemHeight tall, otherwise visualRect would put
        // later rows elsewhere.
        EXPECT_EQ(item.height(), CSkinComboBox::kItemHeight);
        // Moves onto the item before clicking, so the view tracks the pointer over that row.
        QTest::mouseMove(view->viewport(), item.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
        // Choosing closes the popup; currentIndex is read only after that.
        ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }, 2000));
        EXPECT_EQ(c.list->currentIndex(), c.row);
    }
    EXPECT_EQ(m_settings.resolution, 4);
    EXPECT_EQ(m_settings.imagePath, "data\\interface\\windows\\image_path_pink.bin");
}

// Texts are drawn without smoothing: each text area may hold only the background and the text
// colour, because antialiasing would add blended shades. Erasing a text repaints only within its
// own area.
TEST_F(MainDialogTest, TextsAreDrawnWithoutSmoothingAndOldTextsAreErased)
{
    writeSkin();
    openDialog();
    const auto colours = [this](const QRect& area) {
        std::set<QRgb> seen;
        const QImage part = m_dialog->background().copy(area);
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                seen.insert(part.pixel(x, y) | 0xff000000u);
        return seen;
    };
    // The first status text of the run.
    EXPECT_EQ(colours(kStatusRect), (std::set<QRgb>{skin::background.rgb(), skin::status.rgb()}));
    EXPECT_EQ(colours(kTitleRect), (std::set<QRgb>{skin::background.rgb(), skin::title.rgb()}));
    // A control label's text box in the skin.
    const QRect label(318, 198, 60, 16); // bottom-left at (318, 212)
    EXPECT_EQ(colours(label), (std::set<QRgb>{skin::background.rgb(), skin::control.rgb()}));

    // Resets the painted region so the next check sees only what erasing the status text painted.
    m_dialog->clearPaintedRegion();
    m_dialog->SetStatusText("");
    EXPECT_EQ(colours(kStatusRect), (std::set<QRgb>{skin::background.rgb()}));
    // The erase was pushed to the screen (non-empty painted region) and stayed inside the status
    // rectangle.
    EXPECT_TRUE(QRegion(kStatusRect).contains(m_dialog->paintedRegion().boundingRect()));
    EXPECT_FALSE(m_dialog->paintedRegion().isEmpty());

    // Changes the installed version that the title shows; DrawTitle must redraw the title from it.
    snprintf(patchState().installedVersion, sizeof patchState().installedVersion, "%s", "1");
    const QImage before = m_dialog->background().copy(kTitleRect);
    m_dialog->DrawTitle();
    EXPECT_NE(m_dialog->background().copy(kTitleRect), before);
    EXPECT_EQ(colours(kTitleRect), (std::set<QRgb>{skin::background.rgb(), skin::title.rgb()}));
    // The redrawn title reached the screen too.
    EXPECT_EQ(screen().copy(kTitleRect), m_dialog->background().copy(kTitleRect));
}

// A long text is drawn in a font taller than its area, then replaced by "1". The result must match
// a window that drew "1" from the start, on screen as well, and every changed pixel must have been
// painted.
TEST_F(MainDialogTest, ANewTitleOrStatusTextLeavesNothingOfThePreviousOne)
{
    const auto setVersion = [](const char* version) {
        snprintf(patchState().installedVersion, sizeof patchState().installedVersion, "%s", version);
    };
    struct Case
    {
        const char* name;
        std::function<void(CMainDialog&, const char*)> draw;
        // The area around each text, checked as a whole against the fresh window.
        QRect around; // the text's surroundings, clear of every child window
    };
    const std::vector<Case> cases = {
        {"title",
         [&](CMainDialog& dialog, const char* text) {
             setVersion(text);
             dialog.DrawTitle();
         },
         QRect(0, 0, 360, 36)},
        {"status", [](CMainDialog& dialog, const char* text) { dialog.SetStatusText(text); },
         QRect(0, 200, 290, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A font taller than the text's area and a text wider than it: the old text reaches
        // beyond the area on both sides.
        writeSkin("font_size = 24\n");
        openDialog();
        // A wide, tall text that spills past the area on both sides, so erasing only the area
        // would leave traces.
        c.draw(*m_dialog, "88888888888888");
        const QImage before = m_dialog->background();
        m_dialog->clearPaintedRegion();
        c.draw(*m_dialog, "1");
        const QRegion painted = m_dialog->paintedRegion();

        // What a window composed with the new text from the start holds there.
        QImage expected;
        {
            // A separate dialog from the same settings, built in its own scope and destroyed once
            // its background is copied.
            const DeploymentSettings deployment = prepareRun(patchState());
            CMainDialog fresh(m_settings, deployment, m_host);
            c.draw(fresh, "1");
            expected = fresh.background().copy(c.around);
        }
        EXPECT_EQ(m_dialog->background().copy(c.around), expected);
        EXPECT_EQ(screen().copy(c.around), expected);
        // Every pixel the change touched was painted on the screen at once.
        const QImage after = m_dialog->background();
        int unpainted = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                unpainted += before.pixel(x, y) != after.pixel(x, y) && !painted.contains(QPoint(x, y));
        EXPECT_EQ(unpainted, 0);
        m_dialog.reset();
    }
}

// With flag_show_title false, the title rectangle holds only plain background.
TEST_F(MainDialogTest, TitleIsLeftOutWhenTheSkinHidesIt)
{
    writeSkin("flag_show_title = false\n");
    openDialog();
    const QImage title = m_dialog->background().copy(kTitleRect);
    QImage plain(title.size(), title.format());
    plain.fill(skin::background);
    EXPECT_EQ(title, plain);
}

// Skin images are found through settings.pathImage and decoded from their content: "misnamed.bmp"
// is PNG data and still loads. Broken or missing files give a null image, and a close button whose
// image does not load gets no rectangle.
TEST_F(MainDialogTest, SkinImagesLoadInEveryCommonFormatAndBrokenOnesDrawNothing)
{
    const std::vector<std::pair<const char*, const char*>> formats = {
        {"a.bmp", "BMP"}, {"a.png", "PNG"}, {"a.jpg", "JPEG"}, {"a.tif", "TIFF"}, {"misnamed.bmp", "PNG"}};
    // A backslash path; the images are written under img/ and must be found there.
    m_settings.pathImage = "img\\";
    for (const auto& [name, format] : formats) {
        SCOPED_TRACE(name);
        writeSolidImage(m_game.file(std::string("img/") + name), 8, 6, QColor(0, 0, 255), format);
        const QImage image = loadSkinImage(m_settings, name);
        ASSERT_EQ(image.size(), QSize(8, 6));
        // Allows 3 levels of error, since JPEG is lossy.
        EXPECT_LE(std::abs(image.pixelColor(4, 3).blue() - 255), 3);
    }
    m_game.write("img/broken.png", "not an image");
    EXPECT_TRUE(loadSkinImage(m_settings, "broken.png").isNull());
    EXPECT_TRUE(loadSkinImage(m_settings, "missing.png").isNull());

    // A close button that does not load leaves the background as it is and cannot be hovered.
    writeSkin("image_close_up = missing.png\n");
    openDialog();
    // No image, no rectangle: the hit test then never finds the button.
    EXPECT_TRUE(m_dialog->closeRect().isEmpty());
    EXPECT_EQ(backgroundAt(kCloseCentre.x(), kCloseCentre.y()), skin::background);
    hover(kCloseCentre);
    EXPECT_FALSE(m_dialog->closeHoverShown());
}

// Opening sizes the frameless window to the background and takes the caption from the skin. It
// deletes the old log and builds patchBaseUrl from dataRoot in debugcfg.ini. Initialisation runs
// once, while each show reaches the sequence again.
TEST_F(MainDialogTest, WindowIsSizedToTheBackgroundAndInitialisesOnce)
{
    writeSkin("text_caption = \"Selka Online\"\n");
    m_game.write("SelkaLauncher.log", "from the start-up\n");
    m_game.write("debugcfg.ini", "[Config]\nchannel=test\ndataRoot=http://127.0.0.1:9/data\n");
    openDialog();
    EXPECT_EQ(m_dialog->size(), QSize(400, 300));
    EXPECT_TRUE(m_dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Selka Online"));
    EXPECT_FALSE(m_game.exists("SelkaLauncher.log"));
    // The base URL ends with "pc/Selka/" appended to the configured dataRoot.
    EXPECT_EQ(patchState().patchBaseUrl, "http://127.0.0.1:9/data/pc/Selka/");
    EXPECT_EQ(m_sequence->inits, 1);
    EXPECT_EQ(m_sequence->shows, 1);
    m_dialog->hide();
    m_dialog->show();
    EXPECT_EQ(m_sequence->inits, 1);
    EXPECT_EQ(m_sequence->shows, 2);
}

// Timers set on the dialog reach the sequence's OnTimer. The recorder kills each timer as it
// fires, chains the check timer into the next-patch timer, then ends the dialog; DoModal returns
// that result.
TEST_F(MainDialogTest, TimersReachTheSequenceAndTheDialogEndsWithItsResult)
{
    writeSkin();
    ASSERT_TRUE(m_settings.loadSkin());
    // Each result code, including the self-update one, must come back unchanged from DoModal.
    for (int result : {IDOK, IDCANCEL, kResultSelfUpdate}) {
        SCOPED_TRACE(result);
        CMainDialog dialog(m_settings, DeploymentSettings(), m_host);
        auto sequence = std::make_unique<RecordingSequence>();
        RecordingSequence& seq = *sequence;
        seq.onTimer = [&](int id) {
            // Killing the timer first keeps each id from firing twice, so ticks holds exactly two
            // entries.
            dialog.KillTimer(id);
            if (id == TIMER_CHECK_VERSION)
                dialog.SetTimer(TIMER_NEXT_PATCH, 10);
            else
                dialog.EndDialog(result);
        };
        dialog.setSequence(std::move(sequence));
        // Deferred with a zero delay, so the timer starts once DoModal's event loop is running.
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.SetTimer(TIMER_CHECK_VERSION, 10); });
        EXPECT_EQ(dialog.DoModal(), result);
        EXPECT_EQ(seq.ticks, (std::vector<int>{TIMER_CHECK_VERSION, TIMER_NEXT_PATCH}));
    }
}

// runMainDialog builds the sequence through the factory and returns the dialog's result. A quit
// posted before it is called makes it return IDCANCEL without building a sequence; the factory
// then reports a failure if called.
TEST_F(MainDialogTest, TheProgramsHostRunsTheDialogModallyAndHonoursAnEarlierQuit)
{
    writeSkin();
    m_game.write("SelkaVerInfo.ver", "202612160001");
    {
        QtLauncherUi ui;
        CTolvaneApp app(ui, "");
        ui.setSequenceFactory([](PatchRunWindow& window) {
            struct EndAtOnce : DialogSequence
            {
                explicit EndAtOnce(PatchRunWindow& w) : window(w) {}
                void OnShowWindow() override { window.SetTimer(TIMER_CHECK_VERSION, 10); }
                void OnTimer(int) override { window.EndDialog(kResultSelfUpdate); }
                void OnOK() override {}
                PatchRunWindow& window;
            };
            return std::make_unique<EndAtOnce>(window);
        });
        EXPECT_EQ(ui.runMainDialog(app), kResultSelfUpdate);
    }
    {
        QtLauncherUi ui;
        CTolvaneApp app(ui, "");
        ui.setSequenceFactory([](PatchRunWindow&) -> std::unique_ptr<DialogSequence> {
            ADD_FAILURE() << "no dialog expected";
            return nullptr;
        });
        ui.postQuitMessage(1);
        EXPECT_EQ(ui.runMainDialog(app), IDCANCEL);
    }
}

// The redraw timer repaints the whole window except the notice area while another window is
// active, and paints nothing while this dialog is active.
TEST_F(MainDialogTest, RedrawTimerRefreshesAllButTheNoticeViewWhileAnotherWindowIsActive)
{
    writeSkin();
    openDialog();
    QWidget other;
    other.setGeometry(600, 100, 100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    // Other test programs share the display and may take the focus at any moment: a measurement
    // only counts when the activation we set held for the whole second.
    struct ActivationWatch : QObject
    {
        // Counts activation changes, so a measurement disturbed by another program is thrown away.
        int changes = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::ActivationChange)
                ++changes;
            return false;
        }
    } watch;
    m_dialog->installEventFilter(&watch);
    // Makes `active` the active window and waits 50 ms. It then records what the dialog paints in
    // the next 1150 ms, just over a second. It tries up to 5 times and returns nullopt if the
    // activation never held.
    const auto paintedWhileActive = [&](QWidget* active) -> std::optional<QRegion> {
        for (int attempt = 0; attempt < 5; ++attempt) {
            QApplication::setActiveWindow(active);
            QTest::qWait(50);
            watch.changes = 0;
            m_dialog->clearPaintedRegion();
            QTest::qWait(1150);
            // The measurement counts only if activation never changed during it and the chosen
            // window is still active.
            if (watch.changes == 0 && QApplication::activeWindow() == active)
                return m_dialog->paintedRegion();
        }
        return std::nullopt;
    };
    // Windows of other programs may still uncover parts of ours, and the display server then asks
    // for a repaint; the redraw timer itself would repaint on every tick, so one quiet second
    // out of a few shows that it left the active window alone.
    std::optional<QRegion> whileActive;
    // Retries until an empty region shows the timer left the active dialog alone.
    for (int attempt = 0; attempt < 4 && !(whileActive && whileActive->isEmpty()); ++attempt)
        whileActive = paintedWhileActive(m_dialog.get());
    ASSERT_TRUE(whileActive.has_value());
    EXPECT_TRUE(whileActive->isEmpty());
    // The notice area, kHtmlRect, is excluded because the view draws itself.
    const QRegion allButNotice = QRegion(m_dialog->rect()) - QRegion(kHtmlRect);
    std::optional<QRegion> whileInactive;
    // Retries until the painted region is exactly the whole window without the notice area.
    for (int attempt = 0; attempt < 4 && !(whileInactive && *whileInactive == allButNotice); ++attempt)
        whileInactive = paintedWhileActive(&other);
    ASSERT_TRUE(whileInactive.has_value());
    EXPECT_EQ(*whileInactive, allButNotice);
}
