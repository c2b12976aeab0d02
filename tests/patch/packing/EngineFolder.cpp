/*
 * Puts the engine libraries a test asks for into its temporary game folder, and reads back the
 * packs written there. installEngine copies files under the host's library names. It copies either
 * the built executive and file storage libraries, or a broken executive double in the executive's
 * place, or nothing for Engine::None. packContents opens a pack with the pack-format reader and
 * maps every entry name to its content. It records a test failure for an unopenable pack, an
 * unreadable entry or a repeated name instead of stopping.
 */
#include "tests/patch/packing/EngineFolder.h"

#include "outside/engine/PackFormat.h"
#include "platform/Process.h"
#include "platform/ProgramNames.h"

#include <filesystem>

namespace fs = std::filesystem;

void EngineFolder::installEngine(Engine engine)
{
    // The libraries as the host names them ("GrallicGXExecutive.dll", "libGrallicGXExecutive.so").
    const auto host = [](const char* windowsName) { return platform::hostProgramName(windowsName); };
    // Build folders named relative to the test program's own folder (the Windows build does so,
    // the programs running under Wine) or absolute.
    const fs::path programFolder = fs::path(platform::executablePath()).parent_path();
    // An absolute SELKA_GAME_DIR replaces programFolder entirely, as operator/ does with an
    // absolute right side.
    const fs::path gameDir = programFolder / SELKA_GAME_DIR;
    const fs::path doubles = programFolder / SELKA_ENGINE_DOUBLES_DIR;
    // The targets keep the real libraries' names, so a double is found exactly where the executive
    // would be loaded from.
    const fs::path executive = game.file(host("GrallicGXExecutive.dll"));
    const fs::path storage = game.file(host("GrallicFileStorage.dll"));
    switch (engine) {
    case Engine::Real:
        // copy_file without options throws if the target already exists, so each fixture installs
        // an engine once.
        fs::copy_file(gameDir / host("GrallicGXExecutive.dll"), executive);
        fs::copy_file(gameDir / host("GrallicFileStorage.dll"), storage);
        break;
    case Engine::None:
        break;
    case Engine::ExecutiveOnly:
        fs::copy_file(gameDir / host("GrallicGXExecutive.dll"), executive);
        break;
    case Engine::WithoutCreate:
        fs::copy_file(doubles / host("ExecutiveWithoutCreate.dll"), executive);
        fs::copy_file(gameDir / host("GrallicFileStorage.dll"), storage);
        break;
    case Engine::CreateFails:
        fs::copy_file(doubles / host("ExecutiveCreateFails.dll"), executive);
        fs::copy_file(gameDir / host("GrallicFileStorage.dll"), storage);
        break;
    }
}

std::map<std::string, std::string> EngineFolder::packContents(const std::string& pack)
{
    std::map<std::string, std::string> contents;
    grallic_pack::Reader reader;
    if (!reader.open(game.file(pack))) {
        ADD_FAILURE() << pack << ": " << reader.error();
        return contents;
    }
    for (const grallic_pack::Entry& entry : reader.entries()) {
        std::string data;
        EXPECT_TRUE(reader.readContent(entry, data)) << pack << ": " << reader.error();
        // Checked before the assignment below, which would otherwise overwrite a repeated name
        // silently.
        EXPECT_EQ(contents.count(entry.name), 0u) << pack << " holds " << entry.name << " twice";
        contents[entry.name] = data;
    }
    return contents;
}
