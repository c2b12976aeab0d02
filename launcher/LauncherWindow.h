// The seam between the launcher window and the patch sequence it hosts. The window implements
// LauncherWindow (drawing, timers, ending the dialog); the sequence implements DialogSequence
// and receives what happens to the window. Neither side knows the other's toolkit.
#pragma once

#include <functional>
#include <memory>
#include <string>

// Timer ids of the main dialog. The window arms TIMER_REDRAW itself and forwards every other
// timer to the sequence.
constexpr int TIMER_CHECK_VERSION = 6026;
constexpr int TIMER_NEXT_PATCH = 6027;
constexpr int TIMER_EXTRACT_PATCH = 6028;
constexpr int TIMER_REDRAW = 6029;

// What the patch sequence may ask of the window. Every call except PostProgress and
// RunOnWindowThread belongs on the window's thread.
class LauncherWindow
{
public:
    virtual ~LauncherWindow() = default;

    // Replaces the status line (skin text, local 8-bit) and repaints it at once.
    virtual void SetStatusText(const std::string& text) = 0;
    // Redraws the title ("text_title[installed version]") when the skin shows one.
    virtual void DrawTitle() = 0;
    // Moves the progress bar to `ratio` (0..1; above 1 ignored; lower than before starts over).
    // Without a full redraw every new cell is repainted at once, which keeps the bar moving
    // while a blocking transfer holds the thread.
    virtual void SetProgress(float ratio, bool fullRedraw = false) = 0;
    // SetProgress(ratio) from any thread: drawn later on the window's thread.
    virtual void PostProgress(float ratio) = 0;
    // Enters the ready state: the start button takes its colours and reacts to the mouse.
    virtual void SetReady() = 0;
    virtual bool IsReady() const = 0;
    // While set, closing the window is refused with "messageBox_message_failedExitDuringPacking".
    virtual void SetPackingRunning(bool running) = 0;
    virtual bool IsPackingRunning() const = 0;
    // One timer per id; arming an armed id restarts it. Ticks reach DialogSequence::OnTimer.
    virtual void SetTimer(int id, unsigned milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    // Ends the modal loop with `result` (IDOK, IDCANCEL or kResultSelfUpdate).
    virtual void EndDialog(int result) = 0;
    // The close request: refused while packing runs, else ends the dialog with IDCANCEL.
    virtual void OnCancel() = 0;
    // Runs `task` on the window's thread; with `wait` the caller blocks until it has run
    // (the packing thread reports its end this way).
    virtual void RunOnWindowThread(std::function<void()> task, bool wait) = 0;
};

// What the window tells the patch sequence it hosts.
class DialogSequence
{
public:
    virtual ~DialogSequence() = default;

    // After the window's own initialisation (notice view, lists, first status text).
    virtual void OnInitDialog() {}
    // Each time the window is shown.
    virtual void OnShowWindow() {}
    // A timer armed through LauncherWindow::SetTimer has elapsed.
    virtual void OnTimer(int id) = 0;
    // The player pressed the start button in the ready state.
    virtual void OnOK() = 0;
};

// Builds the sequence for a window; the window owns the result.
using DialogSequenceFactory = std::function<std::unique_ptr<DialogSequence>(LauncherWindow& window)>;
