// A temporary game folder with the stand-in engine (or a broken one) installed, an observer that
// records what the packing thread reports, and readers for the packs it wrote.
#pragma once

#include "patch/PackingObserver.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

enum class Engine
{
    Real,          // both stand-in libraries
    None,          // no executive library at all
    ExecutiveOnly, // the executive without its file storage: set-up fails
    WithoutCreate, // an executive library lacking DllCreateInstance
    CreateFails,   // DllCreateInstance reports an error
};

class RecordingObserver : public PackingObserver
{
public:
    void packingProgress(unsigned done, unsigned total) override;
    void createExecutiveFailed() override;
    void packingDone() override;

    std::mutex mutex;
    std::vector<std::pair<unsigned, unsigned>> progress;
    int createFailures = 0;
    int doneCalls = 0;
    bool runningDuringDone = false;
    bool calledOnTestThread = false;
    // Working directories seen at each call; packing must never change the process's one.
    std::vector<std::string> folders;
    std::thread::id testThread = std::this_thread::get_id();
};

class PackingFixture : public ::testing::Test
{
protected:
    void TearDown() override;

    void installEngine(Engine engine);
    // Starts the packing thread as the dialog does and waits until it has ended.
    void runPacking();
    // Name -> content of every entry of a pack ('/'-separated path in the game folder).
    std::map<std::string, std::string> packContents(const std::string& pack);

    TempGameFolder game;
    RecordingObserver observer;
};

// The current working directory of the process.
std::string currentFolder();
