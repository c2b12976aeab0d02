/*
 * Records each packing-thread callback under one mutex. runPacking runs one packing pass and
 * returns only after the thread ends. Every callback notes whether it ran on the thread that built
 * the observer, and progress and done also note the working directory. TearDown releases the
 * engine and resets the shared patch state so the next test starts fresh.
 */
#include "tests/patch/packing/PackingFixture.h"

#include "patch/packing/ResourcePacking.h"
#include "patch/sequence/PatchState.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string currentFolder()
{
    return fs::current_path().string();
}

void RecordingObserver::packingProgress(unsigned done, unsigned total)
{
    std::lock_guard<std::mutex> lock(mutex);
    progress.emplace_back(done, total);
    folders.push_back(currentFolder());
    calledOnTestThread = calledOnTestThread || std::this_thread::get_id() == testThread;
}

void RecordingObserver::createExecutiveFailed()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++createFailures;
    calledOnTestThread = calledOnTestThread || std::this_thread::get_id() == testThread;
}

void RecordingObserver::packingDone()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++doneCalls;
    runningDuringDone = patchState().packing.running();
    folders.push_back(currentFolder());
    calledOnTestThread = calledOnTestThread || std::this_thread::get_id() == testThread;
}

void PackingFixture::TearDown()
{
    ReleaseEngine(patchState());
    resetPatchState();
}

void PackingFixture::runPacking()
{
    PatchState& state = patchState();
    ASSERT_TRUE(StartPacking(state, observer));
    state.packing.wait();
    EXPECT_FALSE(state.packing.running());
}
