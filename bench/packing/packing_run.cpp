// One packing run in the current folder, the way the launcher starts it after a patch: prints
// the seconds from the start of the thread to its end-of-packing call, and how many progress
// reports arrived.
#include "patch/packing/PackingObserver.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/sequence/PatchState.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

class CountingObserver : public PackingObserver
{
public:
    void packingProgress(unsigned, unsigned) override { ++reports; }
    void createExecutiveFailed() override { failed = true; }
    void packingDone() override { end = std::chrono::steady_clock::now(); }

    std::atomic<unsigned> reports{0};
    bool failed = false;
    std::chrono::steady_clock::time_point end;
};

} // namespace

int main()
{
    CountingObserver observer;
    PatchState& state = patchState();
    const auto start = std::chrono::steady_clock::now();
    if (!StartPacking(state, observer))
        return 1;
    state.packing.wait();
    ReleaseEngine(state);
    if (observer.failed || !observer.reports) {
        std::fprintf(stderr, "packing_run: the engine did not pack anything\n");
        return 1;
    }
    std::printf("%.3f %u\n", std::chrono::duration<double>(observer.end - start).count(),
                observer.reports.load());
    return 0;
}
