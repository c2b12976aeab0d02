// What the packing thread tells the dialog side. Every call comes on the packing thread; the
// implementation takes the news to the dialog's thread. It must stay valid until the thread has
// ended (PackingThreadRecord::running() is false again).
#pragma once

class PackingObserver
{
public:
    virtual ~PackingObserver() = default;

    // A pack is being written: `done` of `total` entries (move the bar to done / total, 0 when
    // total is 0). (0, 0) puts the bar back to 0 between the two phases of packing.
    virtual void packingProgress(unsigned done, unsigned total) = 0;
    // The engine's executive could not be created: show the skin's failedCreateExecutive box
    // (owned by the dialog when it exists) and return once it is closed.
    virtual void createExecutiveFailed() = 0;
    // Packing has ended, successfully or not: returns once the dialog has
    // handled it (installed version written, run finished). Called exactly once per thread.
    // When the dialog is gone it must return at once.
    virtual void packingDone() = 0;
};
