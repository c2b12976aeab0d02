#include "platform/InstanceGuard.h"

#include <windows.h>

namespace platform {

// The guard is a named page-file-backed mapping: the name lives as long as any process holds a
// handle, and Windows closes the handles of a process that dies.
struct InstanceGuard::Impl
{
    HANDLE mapping = nullptr;
};

InstanceGuard::InstanceGuard() = default;

InstanceGuard::~InstanceGuard()
{
    release();
}

InstanceGuard::Result InstanceGuard::acquire(const std::string& name)
{
    release();
    HANDLE mapping =
        ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024, name.c_str());
    if (!mapping)
        return Result::Unavailable;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mapping);
        return Result::HeldByOther;
    }
    m_impl = std::make_unique<Impl>();
    m_impl->mapping = mapping;
    return Result::Acquired;
}

void InstanceGuard::release()
{
    if (m_impl && m_impl->mapping)
        ::CloseHandle(m_impl->mapping);
    m_impl.reset();
}

bool InstanceGuard::held() const
{
    return m_impl && m_impl->mapping;
}

} // namespace platform
