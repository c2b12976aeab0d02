/*
 * RecordingObserver notes, under its mutex, each report the packing thread makes, together with
 * the working directory at that moment and whether any call came on the test thread.
 * PackingFixture copies the chosen engine libraries into the temporary game folder and runs
 * packing to its end. It reads packs back into name-to-content maps. On tear-down it releases the
 * engine and resets the shared patch state, so one test's engine and state don't carry into the
 * next.
 */
#include "tests/patch/PackingFixture.h"

#include "outside/engine/PackFormat.h"
#include "patch/PatchState.h"
#include "patch/ResourcePacking.h"

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

std::string currentFolder()
{
    return fs::current_path().string();
}

void RecordingObserver::packingProgress(unsigned done, unsigned total)
{
    // Reports come from the packing thread while the test thread reads these fields, hence the
    // lock.
    std::lock_guard<std::mutex> lock(mutex);
    progress.emplace_back(done, total);
    folders.push_back(currentFolder());
    // A sticky or: once any call is seen on the test thread, the flag stays true.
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
    // Records whether packing still counts as running at the moment it reports that it is done.
    runningDuringDone = patchState().packing.running();
    folders.push_back(currentFolder());
    calledOnTestThread = calledOnTestThread || std::this_thread::get_id() == testThread;
}

void PackingFixture::TearDown()
{
    // ReleaseEngine works on the shared state, so it must run before resetPatchState clears that
    // state.
    ReleaseEngine(patchState());
    resetPatchState();
}

void PackingFixture::installEngine(Engine engine)
{
    const fs::path gameDir = SELKA_GAME_DIR;
    const fs::path doubles = SELKA_ENGINE_DOUBLES_DIR;
    // Every case writes to these same two names, so a library from SELKA_ENGINE_DOUBLES_DIR is
    // found exactly where the game's own would be.
    const fs::path executive = game.file("libGrallicGXExecutive.so");
    const fs::path storage = game.file("libGrallicFileStorage.so");
    switch (engine) {
    case Engine::Real:
        fs::copy_file(gameDir / "libGrallicGXExecutive.so", executive);
        fs::copy_file(gameDir / "libGrallicFileStorage.so", storage);
        break;
    case Engine::None:
        break;
    case Engine::ExecutiveOnly:
        fs::copy_file(gameDir / "libGrallicGXExecutive.so", executive);
        break;
    case Engine::WithoutCreate:
        fs::copy_file(doubles / "libExecutiveWithoutCreate.so", executive);
        fs::copy_file(gameDir / "libGrallicFileStorage.so", storage);
        break;
    case Engine::CreateFails:
        fs::copy_file(doubles / "libExecutiveCreateFails.so", executive);
        fs::copy_file(gameDir / "libGrallicFileStorage.so", storage);
        break;
    }
}

void PackingFixture::runPacking()
{
    PatchState& state = patchState();
    // An ASSERT here returns only from this helper; the calling test keeps running unless it
    // checks for a fatal failure.
    ASSERT_TRUE(StartPacking(state, observer));
    // Blocks until the packing thread ends, so the observer's records are complete when this
    // returns.
    state.packing.wait();
    EXPECT_FALSE(state.packing.running());
}

std::map<std::string, std::string> PackingFixture::packContents(const std::string& pack)
{
    std::map<std::string, std::string> contents;
    grallic_pack::Reader reader;
    // A pack that cannot be opened adds a non-fatal failure and returns an empty map; the caller's
    // content checks then fail on their own.
    if (!reader.open(game.file(pack))) {
        ADD_FAILURE() << pack << ": " << reader.error();
        return contents;
    }
    for (const grallic_pack::Entry& entry : reader.entries()) {
        std::string data;
        EXPECT_TRUE(reader.readContent(entry, data)) << pack << ": " << reader.error();
        // A map would silently overwrite a repeated name, so duplicates are reported before the
        // insert.
        EXPECT_EQ(contents.count(entry.name), 0u) << pack << " holds " << entry.name << " twice";
        contents[entry.name] = data;
    }
    return contents;
}
