// The packing thread as the rest of the launcher sees it. The dialog's thread asks running()
// (the close button is refused while it is true); the thread clears it as its very last step,
// after the dialog has handled the end of packing. wait() joins a thread that is ending, so the
// engine library can be released and the process can end safely.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class PackingThreadRecord
{
public:
    PackingThreadRecord() = default;
    // Waits for the thread (see wait()).
    ~PackingThreadRecord();
    PackingThreadRecord(const PackingThreadRecord&) = delete;
    PackingThreadRecord& operator=(const PackingThreadRecord&) = delete;
    // Only ever assigned a fresh record when the process-wide state is reset: waits for this
    // record's thread and leaves it idle.
    PackingThreadRecord& operator=(PackingThreadRecord&& fresh);

    // Runs `body` on a new thread. False when a thread still runs or none could be started.
    bool start(std::function<void()> body);
    bool running() const { return m_running.load(std::memory_order_acquire); }
    // Joins the thread. Called on the thread itself (an observer ending the process from its
    // end-of-packing call), it detaches instead.
    void wait();

private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};
