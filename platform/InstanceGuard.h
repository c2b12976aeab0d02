// Process-wide named guard that keeps a second launcher from running. The operating system
// releases it when the holder dies, so a crashed launcher never blocks the next start.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {

class InstanceGuard
{
public:
    enum class Result
    {
        Acquired,
        HeldByOther,
        Unavailable
    };

    InstanceGuard();
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Takes the guard `name`. HeldByOther: another process holds it (this object holds
    // nothing). Unavailable: the guard could not be created at all.
    Result acquire(const std::string& name);
    // As acquire, but while another process holds the guard, tries again until it is free or
    // `patience` has passed (then HeldByOther).
    Result acquireWithin(const std::string& name, std::chrono::milliseconds patience);
    void release();
    bool held() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
