// The seam between the launcher window and the patch run it hosts. There is one window: the
// engine draws on it as a PatchWindow; the run, which moves the engine's work to a thread, sees
// the same window as a PatchRunWindow, which adds what it needs across threads. The run implements
// DialogSequence and receives what happens to the window. Neither side knows the other's toolkit.
#pragma once

#include "patch/sequence/PatchWindow.h"

#include <functional>
#include <memory>
#include <string>

// The window's own timer; it forwards every other timer (the engine's, see PatchWindow.h) to the
// sequence.
constexpr int TIMER_REDRAW = 6029;

// The patch window as the run sees it: the engine's PatchWindow plus what a run on two threads
// needs. Every call except PostProgress and
// RunOnWindowThread belongs on the window's thread.
class PatchRunWindow : public PatchWindow
{
public:
    // SetProgress(ratio) from any thread: drawn later on the window's thread.
    virtual void PostProgress(float ratio) = 0;
    virtual bool IsReady() const = 0;
    // While set, closing the window is refused with "messageBox_message_failedExitDuringPacking".
    virtual void SetPackingRunning(bool running) = 0;
    virtual bool IsPackingRunning() const = 0;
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
    // A timer armed through PatchRunWindow::SetTimer has elapsed.
    virtual void OnTimer(int id) = 0;
    // The player pressed the start button in the ready state.
    virtual void OnOK() = 0;
    // The player pressed the skin's repair button in the ready state. A sequence without a
    // repair ignores it.
    virtual void OnRepair() {}
};

// Builds the sequence for a window; the window owns the result.
using DialogSequenceFactory = std::function<std::unique_ptr<DialogSequence>(PatchRunWindow& window)>;
