/*
 * Reads the launcher's skin file and the player's saved choices into one LauncherSettings record,
 * writes the choices back, and reads the marker files that pick the patch channel and the packing
 * switch. loadSkin splits the file into lines and tokens, follows only the section named by
 * usingSkin, and passes each line to the first entry of a key table whose name matches without
 * regard to case. Each table entry is a small lambda built by a helper (point, rect, image, text,
 * flag, color) that knows which member to fill and how to parse it. Keys absent from the table are
 * ignored, and a key that appears twice keeps the last value read.
 */
#include "launcher/LauncherSettings.h"

#include "launcher/ProfileFile.h"
#include "launcher/TextLines.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"

#include <cstdio>
#include <functional>

using platform::equalsIgnoringCase;

// Indexed like the interface list in the dialog; the chosen entry is what saveChoices writes as
// imagePath.
const char* const kInterfaceImagePaths[kInterfaceCount] = {
    "data\\interface\\windows\\image_path.bin",
    "data\\interface\\windows\\image_path_grey.bin",
    "data\\interface\\windows\\image_path_pink.bin",
};

namespace {

// The skin format places four controls 198 pixels further right than where they are drawn.
constexpr int kSkinShift = 198;

// Only a second token equal to "true" in any case counts, so "TRUE" is true while "1", "yes" or a
// missing value give false.
bool isTrue(const std::vector<std::string>& tokens)
{
    return tokens.size() > 1 && equalsIgnoringCase(tokens[1], "true");
}

// Numbers after the key; false (and nothing read) when fewer than `count` are given.
bool numbers(const std::vector<std::string>& tokens, size_t count, int* out)
{
    // On a short line `out` is left untouched, so the caller's member keeps its earlier value.
    if (tokens.size() < count + 1)
        return false;
    for (size_t i = 0; i < count; ++i)
        out[i] = parseDecimal(tokens[i + 1]);
    return true;
}

// Coordinates are shifted before they are stored: computed wide, clamped to int afterwards.
bool coordinates(const std::vector<std::string>& tokens, size_t count, long long* out)
{
    // Read as long long so that subtracting kSkinShift cannot overflow before clampToInt brings
    // the result back into int range.
    if (tokens.size() < count + 1)
        return false;
    for (size_t i = 0; i < count; ++i)
        out[i] = parseDecimalWide(tokens[i + 1]);
    return true;
}

// Text between the first two double quotes of the line as read; false without two quotes.
bool quoted(const std::string& line, std::string& out)
{
    // Only the first two quotes count: for `text_begin = "Start "now""` the value is `Start `.
    const size_t open = line.find('"');
    if (open == std::string::npos)
        return false;
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    // The copied text is capped at kMaxLineChars characters even when the quotes lie further
    // apart.
    out = line.substr(open + 1, std::min(close - open - 1, kMaxLineChars));
    return true;
}

// One row of the skin key table: the key name compared without regard to case, and the action that
// gets the settings, the line's tokens and the raw line, which text keys need for their quotes.
struct KeyHandler
{
    std::string key;
    std::function<void(LauncherSettings&, const std::vector<std::string>&, const std::string&)> apply;
};

using Tokens = std::vector<std::string>;

// Stores a position only; right and bottom stay 0 and the dialog takes the size from the control's
// image. With shift 198, "control_checkbox 500 30" becomes {302, 30, 0, 0}.
auto point(SkinRect LauncherSettings::*field, int shift = 0)
{
    return [field, shift](LauncherSettings& s, const Tokens& t, const std::string&) {
        long long v[2];
        if (coordinates(t, 2, v))
            s.*field = SkinRect{clampToInt(v[0] - shift), clampToInt(v[1]), 0, 0};
    };
}

// Both horizontal edges are shifted, so "100 20 300 40" with shift 198 becomes {-98, 20, 102, 40};
// negative results are kept.
auto rect(SkinRect LauncherSettings::*field, int shift = 0)
{
    return [field, shift](LauncherSettings& s, const Tokens& t, const std::string&) {
        long long v[4];
        if (coordinates(t, 4, v))
            s.*field = SkinRect{clampToInt(v[0] - shift), clampToInt(v[1]), clampToInt(v[2] - shift),
                                clampToInt(v[3])};
    };
}

// A key without a value clears the name, and skinImagePath then yields an empty path for it.
auto image(std::string LauncherSettings::*field)
{
    return [field](LauncherSettings& s, const Tokens& t, const std::string&) {
        s.*field = t.size() > 1 ? t[1] : std::string();
    };
}

// The same as interfaceImageAt except for the array length in the member pointer's type, which is
// why there are two helpers.
auto imageAt(std::string (LauncherSettings::*array)[kResolutionCount], int index)
{
    return [array, index](LauncherSettings& s, const Tokens& t, const std::string&) {
        (s.*array)[index] = t.size() > 1 ? t[1] : std::string();
    };
}

auto interfaceImageAt(std::string (LauncherSettings::*array)[kInterfaceCount], int index)
{
    return [array, index](LauncherSettings& s, const Tokens& t, const std::string&) {
        (s.*array)[index] = t.size() > 1 ? t[1] : std::string();
    };
}

// A line without two quotes leaves the earlier text in place instead of clearing it.
auto text(std::string LauncherSettings::*field)
{
    return [field](LauncherSettings& s, const Tokens&, const std::string& line) {
        std::string value;
        if (quoted(line, value))
            s.*field = value;
    };
}

auto flag(bool LauncherSettings::*field)
{
    // Any value other than "true" clears the flag, including a missing one.
    return [field](LauncherSettings& s, const Tokens& t, const std::string&) { s.*field = isTrue(t); };
}

// The file gives red, green, blue; they are stored in reverse, so "255 128 0" becomes blue 0,
// green 128, red 255. Each value is narrowed to 8 bits, so 300 is stored as 44.
auto color(SkinColor LauncherSettings::*field)
{
    return [field](LauncherSettings& s, const Tokens& t, const std::string&) {
        int v[3];
        if (numbers(t, 3, v))
            s.*field = SkinColor{static_cast<uint8_t>(v[2]), static_cast<uint8_t>(v[1]),
                                 static_cast<uint8_t>(v[0]), 0};
    };
}

// Built once, on the first call, as a function-local static; later calls return the same table.
const std::vector<KeyHandler>& skinKeys()
{
    using S = LauncherSettings;
    static const std::vector<KeyHandler> keys = [] {
        std::vector<KeyHandler> k = {
            {"control_title",
             [](S& s, const Tokens& t, const std::string&) {
                 // The title line runs from 10 pixels above the given y to 2 below it and is 300
                 // pixels wide: "control_title 100 50" gives {100, 40, 400, 52}.
                 long long v[2];
                 if (coordinates(t, 2, v))
                     s.rcTitle = SkinRect{clampToInt(v[0]), clampToInt(v[1] - 10), clampToInt(v[0] + 300),
                                          clampToInt(v[1] + 2)};
             }},
            {"control_windowMode", point(&S::rcWindowModeLabel, kSkinShift)},
            {"control_checkbox", point(&S::rcCheckbox, kSkinShift)},
            {"control_begin", point(&S::rcBegin)},
            {"control_close", point(&S::rcClose)},
            {"control_progress", point(&S::rcProgress)},
            {"control_html", rect(&S::rcHtml)},
            {"control_status", rect(&S::rcStatus)},
            {"control_resolution", rect(&S::rcResolution, kSkinShift)},
            {"control_interface", rect(&S::rcInterface, kSkinShift)},
            {"control_homepage", point(&S::rcHomepage)},
            {"control_register", point(&S::rcRegister)},
            {"control_repair", point(&S::rcRepair)},
            {"path_image", image(&S::pathImage)},
            {"image_background", image(&S::imageBackground)},
            {"image_close_up", image(&S::imageCloseUp)},
            {"image_close_down", image(&S::imageCloseDown)},
            {"image_begin_up", image(&S::imageBeginUp)},
            {"image_begin_down", image(&S::imageBeginDown)},
            {"image_checkBoxUnchecked", image(&S::imageCheckBoxUnchecked)},
            {"image_checkBoxChecked", image(&S::imageCheckBoxChecked)},
            {"image_progressBar", image(&S::imageProgressBar)},
            {"image_progressCell", image(&S::imageProgressCell)},
            {"image_combo_cover", image(&S::imageComboCover)},
            {"image_interface_combo_cover", image(&S::imageInterfaceComboCover)},
            {"image_homepage_up", image(&S::imageHomepageUp)},
            {"image_homepage_down", image(&S::imageHomepageDown)},
            {"image_register_up", image(&S::imageRegisterUp)},
            {"image_register_down", image(&S::imageRegisterDown)},
            {"image_repair_up", image(&S::imageRepairUp)},
            {"image_repair_down", image(&S::imageRepairDown)},
            {"text_caption", text(&S::textCaption)},
            {"text_title", text(&S::textTitle)},
            {"text_windowMode", text(&S::textWindowMode)},
            {"text_check", text(&S::textCheck)},
            {"text_download", text(&S::textDownload)},
            {"text_extract", text(&S::textExtract)},
            {"text_packing", text(&S::textPacking)},
            {"text_begin", text(&S::textBegin)},
            {"text_downloadRate", text(&S::textDownloadRate)},
            {"text_repair", text(&S::textRepair)},
            {"text_repairRate", text(&S::textRepairRate)},
            {"text_repairDone", text(&S::textRepairDone)},
            {"text_repairIncomplete", text(&S::textRepairIncomplete)},
            {"text_repairFailed", text(&S::textRepairFailed)},
            {"font_name", text(&S::fontName)},
            {"flag_show_title", flag(&S::flagShowTitle)},
            {"flag_progress_cell_type", flag(&S::flagProgressCellType)},
            {"font_size",
             [](S& s, const Tokens& t, const std::string&) {
                 // A number is taken only when present; otherwise fontSize keeps its value (0 by
                 // default).
                 int v[1];
                 if (numbers(t, 1, v))
                     s.fontSize = v[0];
             }},
            {"font_status_color", color(&S::fontStatusColor)},
            {"font_control_color", color(&S::fontControlColor)},
            {"font_title_color", color(&S::fontTitleColor)},
            {"messageBox_caption", text(&S::msgCaption)},
            {"messageBox_message_failedVersionFileDelete", text(&S::msgFailedVersionFileDelete)},
            {"messageBox_message_failedCreateExecutive", text(&S::msgFailedCreateExecutive)},
            {"messageBox_message_failedRunClient", text(&S::msgFailedRunClient)},
            {"messageBox_message_failedExitDuringPacking", text(&S::msgFailedExitDuringPacking)},
            {"messageBox_message_failedFileDownload", text(&S::msgFailedFileDownload)},
            {"messageBox_message_failedExtract", text(&S::msgFailedExtract)},
            {"messageBox_message_failedVersionFileOpen", text(&S::msgVersionFetchFailed)},
            {"messageBox_message_invalidateVersion", text(&S::msgInvalidVersionFile)},
            {"messageBox_message_selfUpdateFailed", text(&S::msgSelfUpdateFailed)},
            {"messageBox_message_notFoundVersionFile", text(&S::msgNotFoundVersionFile)},
            {"messageBox_message_incorrectVersionFile", text(&S::msgIncorrectVersionFile)},
            {"messageBox_message_failedVersionFileRename", text(&S::msgFailedVersionFileRename)},
            {"messageBox_message_failedConnect", text(&S::msgFailedConnect)},
        };
        // Generated key names are numbered from 1, for example "image_combo1" and
        // "image_combo1selected" up to "image_combo6selected", each feeding the array slot one
        // lower.
        for (int i = 0; i < kResolutionCount; ++i) {
            const std::string name = "image_combo" + std::to_string(i + 1);
            k.push_back({name, imageAt(&S::imageCombo, i)});
            k.push_back({name + "selected", imageAt(&S::imageComboSelected, i)});
        }
        // Likewise "image_interface_combo1" to "image_interface_combo3", with their "selected"
        // variants.
        for (int i = 0; i < kInterfaceCount; ++i) {
            const std::string name = "image_interface_combo" + std::to_string(i + 1);
            k.push_back({name, interfaceImageAt(&S::imageInterfaceCombo, i)});
            k.push_back({name + "selected", interfaceImageAt(&S::imageInterfaceComboSelected, i)});
        }
        return k;
    }();
    return keys;
}

} // namespace

// No separator is inserted, so pathImage must end with its own one: "skin\\" and "bg.bmp" give
// "skin\\bg.bmp".
std::string LauncherSettings::skinImagePath(const std::string& name) const
{
    if (name.empty())
        return std::string();
    return pathImage + name;
}

// Sections are matched against the usingSkin value read so far, so usingSkin must come before its
// section header; keys outside the chosen section, or before any header, are skipped.
bool LauncherSettings::loadSkin(const std::string& file)
{
    std::string content;
    if (!platform::readWholeFile(platform::resolveGamePath(file), content))
        return false;

    std::string chosenSkin;
    bool inChosenSection = false;
    for (const std::string& line : splitTextLines(content)) {
        // Only the copy split into tokens is cut; quoted texts come from the line as read.
        const Tokens tokens = tokenizeSettingsLine(line.substr(0, kMaxLineChars));
        // Lines whose first token starts with ';' are comments.
        if (tokens.empty() || tokens[0][0] == ';')
            continue;
        const std::string& key = tokens[0];
        // "ftp" lines are skipped wherever they appear, even inside the chosen section.
        if (equalsIgnoringCase(key, "ftp"))
            continue;
        if (equalsIgnoringCase(key, "usingSkin")) {
            chosenSkin = tokens.size() > 1 ? tokens[1] : std::string();
            continue;
        }
        if (key[0] == '[') {
            // The whole header token is compared with chosenSkin exactly, with case counting. A
            // later header with another name leaves the section, and a second header with the same
            // name enters it again.
            inChosenSection = key == chosenSkin;
            continue;
        }
        if (!inChosenSection)
            continue;
        // A linear search: the first table entry whose name matches wins.
        for (const KeyHandler& handler : skinKeys()) {
            if (equalsIgnoringCase(key, handler.key)) {
                handler.apply(*this, tokens, line);
                break;
            }
        }
    }
    // True once the file was read, even when no section matched and nothing was set.
    return true;
}

void LauncherSettings::loadChoices(const std::string& file)
{
    std::string content;
    if (!platform::readWholeFile(platform::resolveGamePath(file), content))
        return;
    // Unlike loadSkin, the line itself is cut before it is tokenized.
    for (std::string line : splitTextLines(content)) {
        if (line.size() > kMaxLineChars)
            line.resize(kMaxLineChars);
        const Tokens tokens = tokenizeSettingsLine(line);
        // A key without a value is skipped, so it cannot clear a choice.
        if (tokens.empty() || tokens[0][0] == ';' || tokens.size() < 2)
            continue;
        // The resolution is not range-checked here; OnInitDialog maps values out of range when it
        // selects the list entry.
        if (equalsIgnoringCase(tokens[0], "resolution"))
            resolution = parseDecimal(tokens[1]);
        else if (equalsIgnoringCase(tokens[0], "windowMode"))
            windowMode = equalsIgnoringCase(tokens[1], "true");
        else if (equalsIgnoringCase(tokens[0], "imagePath"))
            imagePath = tokens[1];
    }
}

// With defaults (resolution 1, windowMode false) the value lines read "resolution = 1",
// "windowMode = false" and "imagePath = data\\interface\\windows\\image_path.bin", each ending in
// CR LF.
std::string LauncherSettings::choicesFileText() const
{
    // The game client reads this file on Windows: CR LF on every platform.
    std::string text;
    // Each call appends one line and its CR LF, so line("") gives an empty line.
    auto line = [&text](const std::string& s) { text += s + "\r\n"; };
    line("; resolution");
    line(";0 - 800 X 600");
    line(";1 - 1024 x 768");
    line(";2 - 1280 x 1024");
    line(";3 - 1600 x 900");
    line(";4 - 1920 x 1080");
    line(";5 - 2560 x 1440");
    // The numbers in the comment lines above are the list indices that resolution holds.
    line("resolution = " + std::to_string(resolution));
    line("");
    line("; window mode");
    line(std::string("windowMode = ") + (windowMode ? "true" : "false"));
    line("");
    line("; image path");
    line("imagePath = " + imagePath);
    return text;
}

bool LauncherSettings::saveChoices(const std::string& file) const
{
    // The path is resolved against the game folder, like the one loadChoices reads.
    return platform::writeFileAtomically(platform::resolveGamePath(file), choicesFileText());
}

// The "./_BSVERSION" marker overrides any channel from debugcfg.ini; without the marker, an empty
// or missing entry keeps the default "jscs".
LauncherMarkers readLauncherMarkers()
{
    LauncherMarkers markers;
    if (platform::fileExists(platform::resolveGamePath("./_BSVERSION"))) {
        markers.channel = "zazoru";
    } else {
        const std::string channel = readProfileString("Config", "channel", "", "./debugcfg.ini");
        if (!channel.empty())
            markers.channel = channel;
    }
    // Packing is on unless the "./_DONOTUSEENGINEPACK" marker file exists.
    markers.packingEnabled = !platform::fileExists(platform::resolveGamePath("./_DONOTUSEENGINEPACK"));
    return markers;
}
