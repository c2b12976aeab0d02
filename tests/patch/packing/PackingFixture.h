// The engine's game folder (EngineFolder.h) with an observer that records what the packing
// thread reports.
#pragma once

#include "patch/packing/PackingObserver.h"
#include "tests/patch/packing/EngineFolder.h"

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

class PackingFixture : public EngineFolder
{
protected:
    void TearDown() override;

    // Starts the packing thread as the dialog does and waits until it has ended.
    void runPacking();

    RecordingObserver observer;
};

// The current working directory of the process.
std::string currentFolder();
