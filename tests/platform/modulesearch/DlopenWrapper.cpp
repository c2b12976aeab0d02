// A library that wraps dlopen and passes every call on, as overlay and capture layers preloaded
// into games do (and a sanitizer's runtime): to the system loader, it is the caller of each call.
#include "tests/platform/modulesearch/DlopenWrapper.h"

#include <dlfcn.h>

#include <atomic>

namespace {
std::atomic<int> g_calls{0};
}

extern "C" {

__attribute__((visibility("default"))) void* dlopen(const char* file, int mode) noexcept
{
    using Dlopen = void* (*)(const char*, int);
    static const Dlopen next = reinterpret_cast<Dlopen>(::dlsym(RTLD_NEXT, "dlopen"));
    ++g_calls;
    return next ? next(file, mode) : nullptr;
}

int dlopenWrapperCalls()
{
    return g_calls.load();
}

} // extern "C"
