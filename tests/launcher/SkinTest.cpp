/*
 * Checks how LauncherSettings::loadSkin reads system/setting.cfg: the usingSkin line names a
 * bracketed section, and only keys inside that section fill the text, rectangle, colour, flag,
 * font, image and message fields. Each case writes its file into a fresh folder through
 * loadSkinText, which also requires the load to report success, then passes the loaded settings to
 * the case's own check. Checks run under SCOPED_TRACE, so a failure carries the case name. A last
 * test covers a missing file, where loading reports failure and the fields keep their defaults.
 */
#include "launcher/LauncherSettings.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

struct SkinCase
{
    const char* name;
    std::string file;
    std::function<void(const LauncherSettings&)> check;
};

// The settings are returned by value, so their fields stay readable after the temporary folder
// goes away at the end of the function.
LauncherSettings loadSkinText(const std::string& text)
{
    TempGameFolder game;
    game.write("system/setting.cfg", text);
    LauncherSettings settings;
    EXPECT_TRUE(settings.loadSkin());
    return settings;
}

// Wraps a body in a skin named [main] that selects itself, so a case lists only the keys it tests.
std::string skin(const std::string& body)
{
    return "usingSkin = [main]\n[main]\n" + body;
}

} // namespace

TEST(Skin, FileRules)
{
    const std::vector<SkinCase> cases = {
        {"only the chosen section counts",
         "usingSkin = [b]\n[a]\ntext_caption = \"from a\"\ncontrol_begin 1 1\n[b]\ntext_caption = \"from "
         "b\"\n",
         [](const LauncherSettings& s) {
             EXPECT_EQ(s.textCaption, "from b");
             // control_begin sits in section [a], so rcBegin keeps its default.
             EXPECT_EQ(s.rcBegin, SkinRect{});
         }},
        {"a name without brackets selects no section",
         "usingSkin = b\n[a]\ntext_caption = \"from a\"\n[b]\ntext_caption = \"from b\"\n",
         [](const LauncherSettings& s) { EXPECT_EQ(s.textCaption, ""); }},
        {"usingSkin after the section line does not select it",
         "[b]\nusingSkin = [b]\ntext_caption = \"late\"\n",
         [](const LauncherSettings& s) { EXPECT_EQ(s.textCaption, ""); }},
        {"a later usingSkin replaces the earlier one",
         "usingSkin = [a]\nusingSkin = [b]\n[a]\ntext_caption = \"a\"\n[b]\ntext_caption = \"b\"\n",
         [](const LauncherSettings& s) { EXPECT_EQ(s.textCaption, "b"); }},
        {"section names match with case", "usingSkin = [Main]\n[main]\ntext_caption = \"x\"\n",
         [](const LauncherSettings& s) { EXPECT_EQ(s.textCaption, ""); }},
        {"key in capitals with equals and comma", skin("CONTROL_BEGIN=10,20\n"),
         [](const LauncherSettings& s) {
             // The begin control takes only an x, y point, so the last two fields stay 0.
             EXPECT_EQ(s.rcBegin, (SkinRect{10, 20, 0, 0}));
         }},
        {"quoted text keeps commas and equals signs",
         skin("text_check = \"Checking, please wait = soon\" trailing\n"),
         [](const LauncherSettings& s) { EXPECT_EQ(s.textCheck, "Checking, please wait = soon"); }},
        {"empty quotes give an empty text", skin("text_title = \"\"\n"),
         [](const LauncherSettings& s) { EXPECT_EQ(s.textTitle, ""); }},
        {"a text without two quotes is ignored", skin("text_title = \"first\"\ntext_title = \"open\n"),
         [](const LauncherSettings& s) { EXPECT_EQ(s.textTitle, "first"); }},
        {"four controls are drawn 198 pixels to the left",
         skin("control_resolution 300 100 400 120\ncontrol_interface 500 10 600 30\n"
              "control_checkbox 250 40\ncontrol_windowMode 230 42\n"),
         [](const LauncherSettings& s) {
             // Each x is reduced by 198, e.g. 300 - 198 = 102 and 400 - 198 = 202, while y values
             // are untouched; checkbox and window-mode label are points, so only x and y are set.
             EXPECT_EQ(s.rcResolution, (SkinRect{102, 100, 202, 120}));
             EXPECT_EQ(s.rcInterface, (SkinRect{302, 10, 402, 30}));
             EXPECT_EQ(s.rcCheckbox, (SkinRect{52, 40, 0, 0}));
             EXPECT_EQ(s.rcWindowModeLabel, (SkinRect{32, 42, 0, 0}));
         }},
        {"title area from its point", skin("control_title 40 30\n"),
         [](const LauncherSettings& s) {
             // From the point (40, 30): left is x, top is y - 10 = 20, right is x + 300 = 340,
             // bottom is y + 2 = 32.
             EXPECT_EQ(s.rcTitle, (SkinRect{40, 20, 340, 32}));
         }},
        {"rectangles taken as given", skin("control_html 10 20 610 420\ncontrol_status 1 2 3 4\n"),
         [](const LauncherSettings& s) {
             EXPECT_EQ(s.rcHtml, (SkinRect{10, 20, 610, 420}));
             EXPECT_EQ(s.rcStatus, (SkinRect{1, 2, 3, 4}));
         }},
        {"fewer numbers than needed leave the key unset", skin("control_status 1 2 3\ncontrol_begin 7\n"),
         [](const LauncherSettings& s) {
             // control_status needs four numbers and control_begin two; with fewer, the whole key
             // is ignored.
             EXPECT_EQ(s.rcStatus, SkinRect{});
             EXPECT_EQ(s.rcBegin, SkinRect{});
         }},
        {"colours are stored blue, green, red, 0",
         skin("font_title_color 255 0 0\nfont_status_color 1,2,3\nfont_control_color 256 -1 300\n"),
         [](const LauncherSettings& s) {
             // Numbers are read red, green, blue and stored reversed with a zero fourth byte: "255
             // 0 0" becomes {0, 0, 255, 0} and "1,2,3" becomes {3, 2, 1, 0}. For the control
             // colour, blue 300 keeps 44, green -1 keeps 255 and red 256 keeps 0.
             EXPECT_EQ(s.fontTitleColor, (SkinColor{0, 0, 255, 0}));
             EXPECT_EQ(s.fontStatusColor, (SkinColor{3, 2, 1, 0}));
             // Each number is kept in one byte.
             EXPECT_EQ(s.fontControlColor, (SkinColor{44, 255, 0, 0}));
         }},
        {"flags and numbers",
         skin("flag_show_title TRUE\nflag_progress_cell_type yes\nfont_size 14\nfont_name \"Noto Sans\"\n"),
         [](const LauncherSettings& s) {
             // Flags accept TRUE in any case but not yes, and a quoted font name keeps its blank.
             EXPECT_TRUE(s.flagShowTitle);
             EXPECT_FALSE(s.flagProgressCellType);
             EXPECT_EQ(s.fontSize, 14);
             EXPECT_EQ(s.fontName, "Noto Sans");
         }},
        {"images and the image folder",
         skin("path_image = skin\\img\\\nimage_background bg.bmp\nimage_combo3selected c3s.png\n"
              "image_interface_combo2 i2.png\nimage_begin_up\n"),
         [](const LauncherSettings& s) {
             // skinImagePath puts path_image in front of the file name: "skin\img\" plus "bg.bmp".
             EXPECT_EQ(s.skinImagePath(s.imageBackground), "skin\\img\\bg.bmp");
             // Image names numbered from 1 fill arrays indexed from 0, so combo3selected goes to
             // index 2 and interface_combo2 to index 1.
             EXPECT_EQ(s.imageComboSelected[2], "c3s.png");
             EXPECT_EQ(s.imageInterfaceCombo[1], "i2.png");
             // A key without a value leaves the image empty, and an empty name gives an empty path
             // rather than the bare folder.
             EXPECT_EQ(s.imageBeginUp, "");
             EXPECT_EQ(s.skinImagePath(s.imageBeginUp), "");
         }},
        {"message texts each fill their own field",
         skin("messageBox_caption \"Selka\"\nmessageBox_message_failedVersionFileOpen \"fetch\"\n"
              "messageBox_message_invalidateVersion \"installed\"\n"
              "messageBox_message_failedRunClient \"client\"\nmessageBox_message_failedConnect \"x\"\n"),
         [](const LauncherSettings& s) {
             // Key names differ from the fields: failedVersionFileOpen fills msgVersionFetchFailed
             // and invalidateVersion fills msgInvalidVersionFile; failedConnect is given but no
             // field for it is checked here.
             EXPECT_EQ(s.msgCaption, "Selka");
             EXPECT_EQ(s.msgVersionFetchFailed, "fetch");
             EXPECT_EQ(s.msgInvalidVersionFile, "installed");
             EXPECT_EQ(s.msgFailedRunClient, "client");
         }},
        {"comments, ftp and unknown keys change nothing; a repeated key overrides",
         skin("; text_caption \"commented\"\nftp = somewhere\nmystery 1 2\ntext_caption \"one\"\n"
              "text_caption \"two\"\n"),
         [](const LauncherSettings& s) { EXPECT_EQ(s.textCaption, "two"); }},
        {"CR LF lines", "usingSkin = [m]\r\n[m]\r\ncontrol_close 5 6\r\ntext_begin \"Go\"\r\n",
         [](const LauncherSettings& s) {
             // The trailing CR does not end up in the values: the rectangle still parses and the
             // quoted text ends at its quote.
             EXPECT_EQ(s.rcClose, (SkinRect{5, 6, 0, 0}));
             EXPECT_EQ(s.textBegin, "Go");
         }},
        {"tokens come from the line cut to 259 characters, quoted texts from the whole line",
         skin("text_caption \"" + std::string(300, 'x') + "\"\ncontrol_begin" + std::string(244, ' ') +
              "12345 9\nmessageBox_message_failedExtract" + std::string(250, ' ') + "\"late, but kept\"\n"),
         [](const LauncherSettings& s) {
             // The closing quote lies beyond the cut: the text is taken and cut to 259.
             EXPECT_EQ(s.textCaption, std::string(259, 'x'));
             // The whole text starts beyond the cut.
             EXPECT_EQ(s.msgFailedExtract, "late, but kept");
             // "12345" is cut to "12" and the second number is lost: the key is ignored.
             EXPECT_EQ(s.rcBegin, SkinRect{});
         }},
        {"a long quoted text is cut", skin("text_caption \"" + std::string(240, 'y') + "\"\n"),
         [](const LauncherSettings& s) { EXPECT_EQ(s.textCaption, std::string(240, 'y')); }},
        {"extreme coordinates give rectangles clamped to the int range",
         skin("control_title 2147483647 -2147483648\ncontrol_windowMode -99999999999 2147483647\n"
              "control_checkbox -2147483648 0\ncontrol_resolution -2147483648 0 -2147483647 99999999999\n"
              "control_interface 2147483647 1 2147483647 2\n"),
         [](const LauncherSettings& s) {
             // Coordinate arithmetic saturates at the int range: y - 10 from INT_MIN stays
             // INT_MIN, x + 300 from INT_MAX stays INT_MAX, and the bottom is INT_MIN + 2.
             EXPECT_EQ(s.rcTitle, (SkinRect{INT_MAX, INT_MIN, INT_MAX, INT_MIN + 2}));
             // Numbers beyond int, such as -99999999999, are clamped when read, and subtracting
             // 198 from INT_MIN stays INT_MIN.
             EXPECT_EQ(s.rcWindowModeLabel, (SkinRect{INT_MIN, INT_MAX, 0, 0}));
             EXPECT_EQ(s.rcCheckbox, (SkinRect{INT_MIN, 0, 0, 0}));
             // -2147483647 - 198 also clamps to INT_MIN, and 99999999999 becomes INT_MAX.
             EXPECT_EQ(s.rcResolution, (SkinRect{INT_MIN, 0, INT_MIN, INT_MAX}));
             EXPECT_EQ(s.rcInterface, (SkinRect{INT_MAX - 198, 1, INT_MAX - 198, 2}));
         }},
    };
    for (const SkinCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(loadSkinText(c.file));
    }
}

// Without setting.cfg, loadSkin returns false and leaves text empty, font size 0 and flags off.
TEST(Skin, MissingFileIsReportedAndKeepsDefaults)
{
    TempGameFolder game;
    LauncherSettings settings;
    EXPECT_FALSE(settings.loadSkin());
    EXPECT_EQ(settings.textCaption, "");
    EXPECT_EQ(settings.fontSize, 0);
    EXPECT_FALSE(settings.flagShowTitle);
}
