// The window as the patch engine sees it: the status line, the title, the progress bar, the
// ready state, one-shot timers and the end of the dialog. The launcher's window implements it
// (through PatchRunWindow, which adds what its threads need); tests simulate it. Every call
// belongs on the window's thread.
#pragma once

#include <string>

// Timer ids the engine arms; their ticks come back to PatchSequence::onTimer.
constexpr int TIMER_CHECK_VERSION = 6026;
constexpr int TIMER_NEXT_PATCH = 6027;
constexpr int TIMER_EXTRACT_PATCH = 6028;

// Results the dialog ends with.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int kResultSelfUpdate = 10;

class PatchWindow
{
public:
    virtual ~PatchWindow() = default;

    // Replaces the status line (skin text, local 8-bit) and repaints it at once.
    virtual void SetStatusText(const std::string& text) = 0;
    // Redraws the title ("text_title[installed version]") when the skin shows one.
    virtual void DrawTitle() = 0;
    // Moves the progress bar to `ratio` (0..1; above 1 ignored; lower than before starts over).
    // Without a full redraw every new cell is repainted at once, which keeps the bar moving
    // while a blocking transfer holds the thread.
    virtual void SetProgress(float ratio, bool fullRedraw = false) = 0;
    // Enters the ready state: the start button takes its colours and reacts to the mouse.
    virtual void SetReady() = 0;
    // One timer per id; arming an armed id restarts it.
    virtual void SetTimer(int id, unsigned milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    // Ends the modal loop with `result` (IDOK, IDCANCEL or kResultSelfUpdate).
    virtual void EndDialog(int result) = 0;
    // The close request: refused while packing runs, else ends the dialog with IDCANCEL.
    virtual void OnCancel() = 0;
};
