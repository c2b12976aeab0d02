// patchtool verify in a game folder that has the engine: packed files are read back from their
// packs through the game's own file storage.
#include "patch/packing/ResourcePacking.h"
#include "patch/sequence/PatchState.h"
#include "tests/patch/packing/EngineFolder.h"
#include "tests/patch/tools/ToolRun.h"
#include "tests/support/TestData.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class VerifyTool : public EngineFolder
{
protected:
    void TearDown() override { ReleaseEngine(patchState()); }

    // Packs the folder as packing does: the pack built through the engine, the loose files gone.
    void pack()
    {
        ASSERT_TRUE(PackFolder("Data\\3DData\\Char.pak", "Data\\3DData\\Char"));
        fs::remove_all(game.file("Data/3DData/Char"));
    }

    std::string lines(const ToolRun& run) const
    {
        // Everything but the summary's figures, which vary.
        const size_t summary = run.output.find("{\"summary\"");
        const size_t damaged = run.output.find("\"damaged\"");
        if (summary == std::string::npos || damaged == std::string::npos)
            return run.output;
        return run.output.substr(0, summary) +
               run.output.substr(damaged, run.output.find(",\"bytesRead\"") - damaged);
    }
};

} // namespace

TEST_F(VerifyTool, PacksAreReadThroughTheGamesEngine)
{
    installEngine(Engine::Real);
    const std::string hero = randomBytes(50000, 1);
    const std::string cape = std::string(30000, 'c');
    game.write("releases/t1/Data/3DData/Char/hero.mdl", hero);
    game.write("releases/t1/sys/a.cfg", "one");
    fs::copy(game.file("releases/t1"), game.file("releases/t2"), fs::copy_options::recursive);
    game.write("releases/t2/Data/3DData/Char/cape.mdl", cape);
    std::ofstream(game.file("releases/levels.txt")) << "202612160001 t1\n202612160002 t2\n";
    ToolRun run =
        runTool({"publish", game.file("releases/levels.txt"), "-o", game.file("www"), "--full-base"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string manifest = game.file("www/pc/jscs/202612160002.manifest");

    // The game folder at the second level, packed.
    game.write("Data/3DData/Char/hero.mdl", hero);
    game.write("Data/3DData/Char/cape.mdl", cape);
    game.write("sys/a.cfg", "one");
    ASSERT_TRUE(EnsurePackingEngine(patchState()));
    pack();
    const struct
    {
        const char* name;
        std::function<void()> damage;
        int exitCode;
        std::string lines;
    } cases[] = {
        {"sound", [] {}, 0, "\"damaged\":0,\"unrepairable\":0,\"packsRead\":true"},
        {"a packed file with other bytes",
         [&] {
             game.write("Data/3DData/Char/cape.mdl", std::string(30000, 'd'));
             pack();
         },
         1,
         "{\"pack\":\"Data\\\\3DData\\\\Char.pak\",\"state\":\"different\",\"repairable\":true}\n"
         "\"damaged\":1,\"unrepairable\":0,\"packsRead\":true"},
        {"the pack deleted", [&] { fs::remove(game.file("Data/3DData/Char.pak")); }, 1,
         "{\"pack\":\"Data\\\\3DData\\\\Char.pak\",\"state\":\"missing\",\"repairable\":true}\n"
         "\"damaged\":1,\"unrepairable\":0,\"packsRead\":true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        // Started elsewhere, as support staff do: the engine is the game folder's.
        run = runCommand("cd / && " + quoted(PATCHTOOL_PATH) + " verify " + quoted(game.path()) + " " +
                         quoted(manifest) + " 2>/dev/null");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(lines(run), c.lines) << run.output;
    }
}
