// The launcher's skin ("system\setting.cfg") and the player's saved choices ("system\launcher.sav"),
// read once at start-up and shared by the window and the patch steps.
#pragma once

#include "patch/sequence/PatchTexts.h"

#include <cstdint>
#include <string>

struct SkinRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const SkinRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// Stored the way the skin format keeps it: blue, green, red, then a zero byte.
struct SkinColor
{
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;

    bool operator==(const SkinColor& o) const
    {
        return blue == o.blue && green == o.green && red == o.red && reserved == o.reserved;
    }
};

constexpr int kResolutionCount = 6;
constexpr int kInterfaceCount = 3;

// The texts the patch engine shows are its PatchTexts part.
class LauncherSettings : public PatchTexts
{
public:
    // --- control rectangles (dialog client pixels) ---
    SkinRect rcTitle;           // control_title: {x, y - 10, x + 300, y + 2}
    SkinRect rcWindowModeLabel; // control_windowMode: point {x - 198, y}
    SkinRect rcCheckbox;        // control_checkbox: position {x - 198, y}
    SkinRect rcBegin;
    SkinRect rcClose;
    SkinRect rcProgress;
    SkinRect rcHtml;
    SkinRect rcStatus;
    SkinRect rcResolution; // {l - 198, t, r - 198, b}
    SkinRect rcInterface;  // {l - 198, t, r - 198, b}
    SkinRect rcHomepage;
    SkinRect rcRegister;
    // Optional: the repair button (control_repair, a point); without it the window has none.
    SkinRect rcRepair;

    // --- image names (relative to pathImage) ---
    std::string pathImage;
    std::string imageBackground;
    std::string imageCloseUp, imageCloseDown;
    std::string imageBeginUp, imageBeginDown;
    std::string imageCheckBoxUnchecked, imageCheckBoxChecked;
    std::string imageProgressBar, imageProgressCell;
    std::string imageCombo[kResolutionCount];
    std::string imageComboSelected[kResolutionCount];
    std::string imageComboCover;
    std::string imageInterfaceCombo[kInterfaceCount];
    std::string imageInterfaceComboSelected[kInterfaceCount];
    std::string imageInterfaceComboCover;
    std::string imageHomepageUp, imageHomepageDown, imageRegisterUp, imageRegisterDown;
    std::string imageRepairUp, imageRepairDown;

    // --- texts ---
    std::string textCaption;
    std::string textTitle;
    std::string textWindowMode;
    std::string textCheck;
    std::string fontName;

    bool flagShowTitle = false;
    bool flagProgressCellType = false;
    int fontSize = 0;
    SkinColor fontStatusColor;
    SkinColor fontControlColor;
    SkinColor fontTitleColor;

    // --- message box texts (besides the PatchTexts ones) ---
    std::string msgFailedExitDuringPacking;
    // The installed version file is missing or short ("messageBox_message_invalidateVersion").
    std::string msgInvalidVersionFile;
    // Accepted for older skins; nothing shows them.
    std::string msgSelfUpdateFailed, msgNotFoundVersionFile, msgIncorrectVersionFile,
        msgFailedVersionFileRename, msgFailedConnect;

    // --- saved choices ---
    int resolution = 1;
    bool windowMode = false;
    std::string imagePath = "data\\interface\\windows\\image_path.bin";

    // Path of a skin image: the image folder followed by its name (empty name: empty path).
    std::string skinImagePath(const std::string& name) const;

    // Reads the skin file; false when it cannot be opened (the record keeps its defaults).
    bool loadSkin(const std::string& file = "system\\setting.cfg");
    // Reads the saved choices; a missing file keeps the defaults.
    void loadChoices(const std::string& file = "system\\launcher.sav");
    // Rewrites the saved choices with CR LF line ends, replacing the file in one step.
    bool saveChoices(const std::string& file = "system\\launcher.sav") const;
    // The exact bytes saveChoices writes.
    std::string choicesFileText() const;
};

// The three interface image lists the dialog offers.
extern const char* const kInterfaceImagePaths[kInterfaceCount];

// Patch channel and packing switch, read from marker files in the game folder.
struct LauncherMarkers
{
    std::string channel = "jscs";
    bool packingEnabled = true;
};

LauncherMarkers readLauncherMarkers();
