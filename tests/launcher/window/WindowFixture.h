// A game folder with a skin of plain colours, so tests can tell every drawn part by its colour,
// and the main dialog built on it the way the launcher builds it.
#pragma once

#include "launcher/LauncherSettings.h"
#include "launcher/MainDialog.h"
#include "launcher/PatchRunWindow.h"
#include "tests/launcher/RecordingUi.h"
#include "tests/support/TempGameFolder.h"

#include <QColor>
#include <QImage>
#include <QPoint>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Colours of the test skin.
namespace skin {
const QColor background(40, 60, 80);
const QColor beginUp(200, 40, 40);
const QColor beginDown(250, 250, 0);
const QColor closeUp(0, 0, 200);
const QColor closeDown(0, 200, 0);
const QColor unchecked(255, 255, 255);
const QColor checked(255, 0, 255);
const QColor bar(10, 10, 10);
const QColor cell(0, 255, 0);
const QColor cover(90, 90, 90);
const QColor status(255, 255, 0);
const QColor title(0, 255, 255);
const QColor control(255, 128, 0);
QColor resolutionItem(int index, bool highlighted);
QColor interfaceItem(int index, bool highlighted);
} // namespace skin

// Positions of the test skin (dialog pixels).
constexpr int kBarLeft = 20, kBarTop = 250, kBarWidth = 200, kBarHeight = 10;
constexpr int kCellWidth = 3, kCellHeight = 4;
const QPoint kBegin(300, 250);    // 60 x 20
const QPoint kClose(370, 5);      // 20 x 20
const QPoint kCheckbox(300, 200); // 12 x 12
const QRect kResolutionRect(250, 40, 100, 24);
const QRect kInterfaceRect(250, 100, 100, 24);
const QRect kStatusRect(20, 220, 200, 20);
const QRect kTitleRect(20, 20, 300, 12);
const QRect kHtmlRect(20, 60, 200, 140);

// A dialog sequence that records what the window tells it.
class RecordingSequence : public DialogSequence
{
public:
    void OnInitDialog() override { ++inits; }
    void OnShowWindow() override { ++shows; }
    void OnTimer(int id) override
    {
        ticks.push_back(id);
        if (onTimer)
            onTimer(id);
    }
    void OnOK() override { ++confirms; }
    void OnRepair() override { ++repairs; }

    int inits = 0;
    int repairs = 0;
    int shows = 0;
    int confirms = 0;
    std::vector<int> ticks;
    std::function<void(int)> onTimer;
};

class WindowFixture : public ::testing::Test
{
protected:
    // Writes the plain-colour skin; `extra` lines are appended to the skin section.
    void writeSkin(const std::string& extra = std::string());
    // Loads settings and builds, shows and exposes the dialog.
    void openDialog();

    QColor backgroundAt(int x, int y) const;
    // The window as the player sees it (children included).
    QImage screen() const;
    // Pointer actions delivered through the window system's queue, like real input.
    void hover(QPoint p);
    void press(QPoint p);
    void release(QPoint p);
    void dragTo(QPoint p);

    TempGameFolder m_game;
    // When set, where the dialog gets its notice module from (else the module of the build).
    std::function<NoticeModule*()> m_noticeModuleSource;
    LauncherSettings m_settings;
    RecordingUi m_host;
    RecordingSequence* m_sequence = nullptr;
    std::unique_ptr<CMainDialog> m_dialog;
};

// Writes an image of one colour in the format the file name's suffix asks for.
void writeSolidImage(const std::string& path, int w, int h, const QColor& color,
                     const char* format = nullptr);
