/*
 * Runs one body at a time on its own thread, with an atomic flag that is true from start() until
 * the body returns. It waits for the previous thread before starting another and when the record
 * is destroyed.
 */
#include "patch/packing/PackingThreadRecord.h"

#include <cassert>
#include <system_error>

PackingThreadRecord::~PackingThreadRecord()
{
    wait();
}

PackingThreadRecord& PackingThreadRecord::operator=(PackingThreadRecord&& fresh)
{
    assert(!fresh.m_thread.joinable());
    (void)fresh;
    wait();
    return *this;
}

bool PackingThreadRecord::start(std::function<void()> body)
{
    if (running())
        return false;
    wait();
    // The flag is set before the thread exists, so running() is true at once. It is reset if the
    // thread cannot be created.
    m_running.store(true, std::memory_order_release);
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            body();
            m_running.store(false, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        m_running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void PackingThreadRecord::wait()
{
    if (!m_thread.joinable())
        return;
    // Joining its own thread would throw, so a call from inside the body detaches instead.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}
