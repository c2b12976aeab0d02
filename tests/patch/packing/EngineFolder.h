// A temporary game folder with the stand-in engine (or a broken one) installed beside the
// resources it packs, and a reader for the packs written there. Needs nothing of the launcher,
// so the same engine tests run against the Linux libraries and the Windows DLLs.
#pragma once

#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

enum class Engine
{
    Real,          // both stand-in libraries
    None,          // no executive library at all
    ExecutiveOnly, // the executive without its file storage: set-up fails
    WithoutCreate, // an executive library lacking DllCreateInstance
    CreateFails,   // DllCreateInstance reports an error
};

class EngineFolder : public ::testing::Test
{
protected:
    void installEngine(Engine engine);
    // Name -> content of every entry of a pack ('/'-separated path in the game folder).
    std::map<std::string, std::string> packContents(const std::string& pack);

    TempGameFolder game;
};
