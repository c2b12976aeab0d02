// The packing thread against the stand-in engine in a temporary game folder: which folders
// become packs, what they hold, what is removed afterwards, and what the dialog side hears.
#include "tests/patch/packing/PackingFixture.h"

#include "patch/packing/DirectoryName.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/packing/YHFileFind.h"
#include "patch/sequence/PatchState.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using PackList = std::map<std::string, std::map<std::string, std::string>>;

// One parameterised case. createFailures is how many times the observer must hear
// createExecutiveFailed.
struct PackingCase
{
    const char* name;
    Engine engine;
    Files files;                      // '/'-separated names on disk and their content
    PackList packs;                   // pack -> name -> content it must hold, exactly
    std::vector<std::string> present; // must still exist afterwards
    std::vector<std::string> absent;  // must be gone (or never created)
    int createFailures = 0;
};

// Folders a and b become a.pak and b.pak. The rest lies directly in Data/3DData, where .pak files
// in any case count as packs, while x.PAK.txt and pak are ordinary loose files.
const Files kTwoFoldersAndLooseFile = {
    {"Data/3DData/a/1.dds", "texture one"},
    {"Data/3DData/a/2.dds", std::string(5000, 'z')},
    {"Data/3DData/b/3.dds", "texture three"},
    {"Data/3DData/x.txt", "loose"},
    {"Data/3DData/old.pak", "kept as is"},
    {"Data/3DData/upper.PAK", "a pack in capitals"},
    {"Data/3DData/mixed.Pak", "a pack in mixed case"},
    {"Data/3DData/x.PAK.txt", "loose, not a pack"},
    {"Data/3DData/pak", "loose, no extension"},
};

// Each folder below data/interface/2dimage becomes a pack beside it, named after the folder.
const Files kImageFolders = {
    {"data/interface/2dimage/image/i1.png", "image one"},
    {"data/interface/2dimage/image/i2.png", "image two"},
    {"data/interface/2dimage/npcimage/n1.png", "npc one"},
};

// a is taken by value, so the appended copy is returned without touching the caller's list.
Files join(Files a, const Files& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Nothing may change when packing cannot start.
PackingCase untouched(const char* name, Engine engine, int createFailures)
{
    // Both sets of files are written and all must survive. Callers pass 1 where the executive
    // loads but its creation entry is missing or fails, and 0 where the library is missing or the
    // file storage cannot be set up.
    const Files files = join(kTwoFoldersAndLooseFile, kImageFolders);
    PackingCase c{name, engine, files, {}, {}, {}, createFailures};
    for (const auto& file : files)
        c.present.push_back(file.first);
    c.absent = {"Data/3DData/a.pak", "Data/3DData/b.pak", "data/interface/2dimage/image.pak",
                "data/interface/2dimage/npcimage.pak"};
    return c;
}

std::vector<PackingCase> packingCases()
{
    // NestedFolderPackedOnItsOwn: b is packed into a/b.pak inside a, so a.pak holds only top.dds
    // and folder a survives holding b.pak. ImageFoldersWithout3DData: packing does not create a
    // missing Data/3DData. ImageFolderThatFailsKeepsItsFiles: the junk image.pak makes that folder
    // fail, yet npcimage is still packed. MixedCaseFoldersOnDisk: a 3DData pack takes the folder's
    // name as spelt on disk, Sub.pak, while the image pack is image.pak for a folder spelt Image.
    return {
        {"TwoFoldersAndALooseFile",
         Engine::Real,
         kTwoFoldersAndLooseFile,
         {{"Data/3DData/a.pak", {{"1.dds", "texture one"}, {"2.dds", std::string(5000, 'z')}}},
          {"Data/3DData/b.pak", {{"3.dds", "texture three"}}}},
         // A pack's extension counts without regard to case, as the player's file system sees it.
         // Files lying directly in "Data/3DData" are in no pack: they stay, or every check would
         // find them missing and fetch them again.
         {"Data/3DData/old.pak", "Data/3DData/upper.PAK", "Data/3DData/mixed.Pak", "Data/3DData/x.txt",
          "Data/3DData/x.PAK.txt", "Data/3DData/pak"},
         {"Data/3DData/a", "Data/3DData/b"}},
        {"NestedFolderPackedOnItsOwn",
         Engine::Real,
         {{"Data/3DData/a/top.dds", "top"}, {"Data/3DData/a/b/deep.dds", "deep"}},
         {{"Data/3DData/a.pak", {{"top.dds", "top"}}}, {"Data/3DData/a/b.pak", {{"deep.dds", "deep"}}}},
         {"Data/3DData/a/b.pak"},
         {"Data/3DData/a/top.dds", "Data/3DData/a/b"}},
        {"ImageFoldersWithout3DData",
         Engine::Real,
         kImageFolders,
         {{"data/interface/2dimage/image.pak", {{"i1.png", "image one"}, {"i2.png", "image two"}}},
          {"data/interface/2dimage/npcimage.pak", {{"n1.png", "npc one"}}}},
         {},
         {"data/interface/2dimage/image", "data/interface/2dimage/npcimage", "Data/3DData"}},
        {"ImageFolderThatFailsKeepsItsFiles",
         Engine::Real,
         join(kImageFolders, {{"data/interface/2dimage/image.pak", "not a pack"}}),
         {{"data/interface/2dimage/npcimage.pak", {{"n1.png", "npc one"}}}},
         {"data/interface/2dimage/image/i1.png", "data/interface/2dimage/image/i2.png"},
         {"data/interface/2dimage/npcimage"}},
        {"MixedCaseFoldersOnDisk",
         Engine::Real,
         {{"data/3ddata/Sub/F.DDS", "mixed"}, {"data/Interface/2DImage/Image/I.png", "img"}},
         {{"data/3ddata/Sub.pak", {{"F.DDS", "mixed"}}},
          {"data/Interface/2DImage/image.pak", {{"I.png", "img"}}}},
         {},
         {"data/3ddata/Sub", "data/3ddata/Sub/F.DDS", "data/Interface/2DImage/Image"}},
        untouched("ExecutiveMissing", Engine::None, 0),
        untouched("CreateInstanceMissing", Engine::WithoutCreate, 1),
        untouched("CreateInstanceFails", Engine::CreateFails, 1),
        untouched("FileStorageSetUpFails", Engine::ExecutiveOnly, 0),
    };
}

// Google Test prints a parameter with this in failure output, so a case shows by its name rather
// than as raw bytes.
void PrintTo(const PackingCase& c, std::ostream* out)
{
    *out << c.name;
}

class PackingCases : public PackingFixture, public ::testing::WithParamInterface<PackingCase>
{
};

TEST_P(PackingCases, PacksRemovesAndReports)
{
    const PackingCase& c = GetParam();
    installEngine(c.engine);
    for (const auto& [name, content] : c.files)
        game.write(name, content);

    // Returns only after the packing thread has ended, so every callback checked below has been
    // recorded.
    runPacking();

    for (const auto& [pack, expected] : c.packs)
        EXPECT_EQ(packContents(pack), expected) << pack;
    for (const std::string& name : c.present)
        EXPECT_TRUE(game.exists(name)) << name;
    for (const std::string& name : c.absent)
        EXPECT_FALSE(game.exists(name)) << name;
    // Unpacked files are never touched.
    for (const auto& [name, content] : c.files) {
        // Files moved into a pack are gone, so only those still on disk are compared.
        if (game.exists(name)) {
            EXPECT_EQ(game.read(name), content) << name;
        }
    }
    EXPECT_EQ(observer.createFailures, c.createFailures);
    EXPECT_EQ(observer.doneCalls, 1);
    // The done call comes while the thread still counts as running.
    EXPECT_TRUE(observer.runningDuringDone);
    // Every callback ran on the packing thread, never on the test thread that built the observer.
    EXPECT_FALSE(observer.calledOnTestThread);
    // Each callback saw the process's working directory still at the game folder.
    for (const std::string& folder : observer.folders)
        EXPECT_EQ(folder, game.path());
}

// Each case's name becomes its test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Packing, PackingCases, ::testing::ValuesIn(packingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The folders in the order the packing thread meets them.
std::vector<std::string> walkOrder(const std::string& folder)
{
    CYHFileFind find;
    EXPECT_TRUE(find.scan(folder, true, true));
    std::vector<std::string> folders;
    std::string path;
    // The root comes with an empty path and is skipped. Other folder paths end in a backslash,
    // which is dropped, so "a\" gives "a".
    for (FindKind kind; (kind = find.next(path)) != kFindEnd;) {
        if (kind == kFindFolder && !path.empty())
            folders.push_back(path.substr(0, path.size() - 1));
    }
    return folders;
}

// b.pak already holds junk, so packing b fails. Folders walked before b get packs and those after
// do not. No file under Data/3DData is removed, not even those of folders that were packed. The
// image folders are still packed afterwards.
TEST_F(PackingFixture, FolderThatFailsStopsTheRestAndDeletesNothingBelow3DData)
{
    installEngine(Engine::Real);
    const Files files = join({{"Data/3DData/a/f.dds", "a"},
                              {"Data/3DData/b/g.dds", "b"},
                              {"Data/3DData/c/h.dds", "c"},
                              {"Data/3DData/d/k.dds", "d"},
                              {"Data/3DData/x.txt", "x"},
                              {"Data/3DData/b.pak", "damaged pack"}},
                             kImageFolders);
    for (const auto& [name, content] : files)
        game.write(name, content);
    const std::vector<std::string> order = walkOrder("Data\\3DData");
    // Four folders, a to d. Their order comes from the walk, not from the alphabet.
    ASSERT_EQ(order.size(), 4u);

    runPacking();

    // Flips at b, so every folder after it in walk order must be without a pack.
    bool beforeFailure = true;
    for (const std::string& folder : order) {
        const std::string pack = "Data/3DData/" + folder + ".pak";
        if (folder == "b") {
            EXPECT_EQ(game.read(pack), "damaged pack");
            beforeFailure = false;
        } else {
            EXPECT_EQ(game.exists(pack), beforeFailure) << pack;
        }
    }
    for (const auto& [name, content] : files) {
        if (name.rfind("Data/3DData/", 0) == 0) {
            EXPECT_EQ(game.read(name), content) << name;
        }
    }
    // npcimage.pak holds its one file and the image folder is gone once packed, even though 3DData
    // failed.
    EXPECT_EQ(packContents("data/interface/2dimage/npcimage.pak").size(), 1u);
    EXPECT_FALSE(game.exists("data/interface/2dimage/image"));
    EXPECT_EQ(observer.doneCalls, 1);
}

TEST_F(PackingFixture, ProgressOfEveryPackReachesTheObserverOffTheDialogThread)
{
    installEngine(Engine::Real);
    for (int i = 0; i < 5; ++i)
        game.write("Data/3DData/a/f" + std::to_string(i) + ".dds", std::string(100 + i, 'a'));
    for (int i = 0; i < 3; ++i)
        game.write("data/interface/2dimage/image/i" + std::to_string(i) + ".png", "img");

    runPacking();

    using Step = std::pair<unsigned, unsigned>;
    // A pack of n files reports n + 1 steps, 0 to n of n, so 5 files give six steps and 3 files
    // give four. The {0, 0} between them resets the bar between packs.
    const std::vector<Step> expected = {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, // a.pak
                                        {0, 0},                                         // bar back to 0
                                        {0, 3}, {1, 3}, {2, 3}, {3, 3}};                // image.pak
    EXPECT_EQ(observer.progress, expected);
    EXPECT_FALSE(observer.calledOnTestThread);
    EXPECT_EQ(observer.doneCalls, 1);
}

TEST_F(PackingFixture, SecondStartIsRefusedWhileTheThreadRunsAndTheEngineIsReleasedAfterwards)
{
    installEngine(Engine::Real);
    game.write("Data/3DData/a/f.dds", "f");

    // An observer that holds the thread in its end-of-packing call, as the dialog does until it
    // has handled the message.
    struct Holding : RecordingObserver
    {
        // Locked by the test before the thread starts, so packingDone blocks here until the test
        // unlocks it.
        std::mutex gate;
        void packingDone() override
        {
            RecordingObserver::packingDone();
            std::lock_guard<std::mutex> wait(gate);
        }
    } holding;
    PatchState& state = patchState();
    // Taken before StartPacking so the thread cannot finish its done call before the second start
    // is tried.
    std::unique_lock<std::mutex> hold(holding.gate);
    ASSERT_TRUE(StartPacking(state, holding));
    // Waits at most 500 × 10 ms = 5 s for a.pak, as a sign that the thread has packed.
    for (int i = 0; i < 500 && !game.exists("Data/3DData/a.pak"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(state.packing.running());
    // Refused while the first thread still runs, and the second observer must hear nothing.
    EXPECT_FALSE(StartPacking(state, observer));
    hold.unlock();

    // Called right after unlocking, while the thread may still be in packingDone. Once
    // ReleaseEngine returns, running is false and the library handle is null.
    ReleaseEngine(state);
    EXPECT_FALSE(state.packing.running());
    EXPECT_EQ(state.engineLibrary, nullptr);
    EXPECT_EQ(holding.doneCalls, 1);
    EXPECT_EQ(observer.doneCalls, 0);
}

TEST_F(PackingFixture, PacksAgainAfterTheNextPatchAddingToTheExistingPack)
{
    installEngine(Engine::Real);
    game.write("Data/3DData/a/1.dds", "old one");
    game.write("Data/3DData/a/keep.dds", "kept");
    runPacking();
    // A successfully packed folder is removed.
    ASSERT_FALSE(game.exists("Data/3DData/a"));

    // The next patch delivers a newer copy of one file (spelled in other case) and a new one.
    ReleaseEngine(patchState());
    // Same reset as TearDown, so the next runPacking starts from a fresh state.
    resetPatchState();
    game.write("Data/3DData/a/1.DDS", "new one");
    game.write("Data/3DData/a/2.dds", "two");
    runPacking();

    // 1.DDS replaced 1.dds as one name regardless of case and keeps its new spelling. keep.dds
    // stays from the first pack and 2.dds is added.
    const std::map<std::string, std::string> expected = {
        {"1.DDS", "new one"}, {"keep.dds", "kept"}, {"2.dds", "two"}};
    EXPECT_EQ(packContents("Data/3DData/a.pak"), expected);
    EXPECT_FALSE(game.exists("Data/3DData/a"));
}

TEST_F(PackingFixture, ANestedFoldersPackStaysOutOfItsParentsPackOnLaterRuns)
{
    installEngine(Engine::Real);
    game.write("Data/3DData/a/top.dds", std::string(3000, 't'));
    game.write("Data/3DData/a/b/deep.dds", std::string(40000, 'd'));
    runPacking();
    ASSERT_TRUE(game.exists("Data/3DData/a/b.pak"));
    const std::map<std::string, std::string> parent = {{"top.dds", std::string(3000, 't')}};
    ASSERT_EQ(packContents("Data/3DData/a.pak"), parent);
    // The pack's size after the first run, kept to show that later runs add nothing, b.pak
    // included.
    const auto size = fs::file_size(game.file("Data/3DData/a.pak"));

    // Every later start packs again: "a" still holds b.pak, which is no file of "a".
    for (int run = 0; run < 2; ++run) {
        ReleaseEngine(patchState());
        resetPatchState();
        runPacking();
        EXPECT_EQ(packContents("Data/3DData/a.pak"), parent) << run;
        // An unchanged size shows the 40000-byte b.pak was not stored into a.pak.
        EXPECT_EQ(fs::file_size(game.file("Data/3DData/a.pak")), size) << run;
        EXPECT_EQ(packContents("Data/3DData/a/b.pak"),
                  (std::map<std::string, std::string>{{"deep.dds", std::string(40000, 'd')}}))
            << run;
    }
}

} // namespace
