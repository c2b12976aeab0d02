#include "platform/InstanceGuard.h"

#include <thread>

namespace platform {

InstanceGuard::Result InstanceGuard::acquireWithin(const std::string& name,
                                                   std::chrono::milliseconds patience)
{
    // One short poll serves every system alike; it costs nothing beside the holder's ending.
    constexpr std::chrono::milliseconds kPoll(20);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const Result result = acquire(name);
        if (result != Result::HeldByOther || std::chrono::steady_clock::now() >= deadline)
            return result;
        std::this_thread::sleep_for(kPoll);
    }
}

} // namespace platform
