// The stand-in engine on its own, driven slot by slot: pack contents and storage methods,
// adding to an existing pack, limits, atomic replacement, damaged packs, and the pack tool.
#include "tests/patch/packing/EngineFolder.h"
#include "tests/support/TestData.h"

#include "outside/engine/PackFormat.h"
#include "patch/packing/EngineInterfaces.h"
#include "platform/ModuleLoader.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace grallic;

namespace {

// Filled by recordProgress, which as a plain function pointer has no other place to put its data.
// Cleared in SetUp.
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_progress;

// The third argument is ignored. Each call stores one done/total pair.
std::int32_t GRALLIC_CALL recordProgress(std::uint32_t done, std::uint32_t total, std::uint32_t)
{
    g_progress.emplace_back(done, total);
    return 0;
}

class StandInEngine : public EngineFolder
{
protected:
    void SetUp() override
    {
        // Loads the executive library and obtains an executive through its creation entry, which
        // must return 0. Any failed ASSERT here ends the test before its body runs.
        installEngine(Engine::Real);
        m_module = platform::loadModule(kExecutiveLibrary);
        ASSERT_NE(m_module, nullptr) << platform::lastModuleError();
        auto create =
            reinterpret_cast<CreateInstanceFn>(platform::moduleSymbol(m_module, kCreateInstanceSymbol));
        ASSERT_NE(create, nullptr);
        ASSERT_EQ(create(&m_executive), 0);
        g_progress.clear();
    }
    void TearDown() override
    {
        // Only a storage that was obtained is released, and before the executive module is freed.
        if (m_storage)
            callSlot<ReleaseFn>(m_storage, kStorageRelease);
        platform::freeModule(m_module);
    }

    bool setUp(int maxEntries = 25000, int maxName = 128, int level = 2)
    {
        // Returns true when the slot returns nonzero. The defaults are accepted, while zero
        // entries or level 10 are refused, as the first test shows.
        return callSlot<SetUpFileStorageFn>(m_executive, kExecutiveSetUpFileStorage, kFileStorageLibrary,
                                            maxEntries, 4096, maxName, level, 0, 0) != 0;
    }
    FileStorageInterface* storage()
    {
        // A null result is not cached. Until set-up succeeds each call asks again, so a later call
        // can still get the storage.
        if (!m_storage)
            callSlot<GetFileStorageFn>(m_executive, kExecutiveGetFileStorage, &m_storage);
        return m_storage;
    }
    GrallicPackHandle open(const char* pack)
    {
        // Pack names are relative paths with backslashes, and a 0 handle means the pack could not
        // be opened.
        return callSlot<OpenPackFn>(storage(), kStorageOpenPack, pack, 0);
    }
    bool prepare(GrallicPackHandle pack)
    {
        return callSlot<PrepareAddFn>(storage(), kStoragePrepareAdd, pack, 0);
    }
    bool add(GrallicPackHandle pack, const std::string& file)
    {
        return callSlot<AddFileFn>(storage(), kStorageAddFile, pack, file.c_str());
    }
    bool write(GrallicPackHandle pack)
    {
        return callSlot<WritePackFn>(storage(), kStorageWritePack, pack, &recordProgress);
    }
    void close(GrallicPackHandle pack) { callSlot<ClosePackFn>(storage(), kStorageClosePack, pack); }

    // Packs `files` (names in "res") into "res.pak" with a fresh handle.
    bool packFiles(const std::vector<std::string>& files)
    {
        const GrallicPackHandle pack = open("res.pak");
        bool ok = pack && prepare(pack);
        for (const std::string& f : files)
            ok = ok && add(pack, "RES\\" + f);
        ok = ok && write(pack);
        close(pack);
        return ok;
    }

    platform::ModuleHandle m_module = nullptr;
    ExecutiveInterface* m_executive = nullptr;
    FileStorageInterface* m_storage = nullptr;
};

TEST_F(StandInEngine, WithoutSetUpThereIsNoFileStorage)
{
    // Before set-up there is no storage, and a set-up naming a library that does not exist leaves
    // none.
    EXPECT_EQ(storage(), nullptr);
    EXPECT_FALSE(callSlot<SetUpFileStorageFn>(m_executive, kExecutiveSetUpFileStorage, "NoSuchStorage.dll", 1,
                                              1, 1, 1, 0, 0));
    EXPECT_EQ(storage(), nullptr);
    // Numbers the storage cannot work with are refused at set-up.
    EXPECT_FALSE(setUp(0));
    EXPECT_FALSE(setUp(25000, 128, 10));
    EXPECT_TRUE(setUp());
    EXPECT_NE(storage(), nullptr);
}

TEST_F(StandInEngine, StoresEveryFileCompressedOrNotAndReportsProgress)
{
    ASSERT_TRUE(setUp());
    const std::map<std::string, std::string> files = {
        {"text.txt", std::string(300000, 'a') + "end"},
        {"noise.bin", randomBytes(300000, 1)},
        {"empty.dat", ""},
        {"small.dds", "xyz"},
    };
    for (const auto& [name, content] : files)
        game.write("res/" + name, content);

    ASSERT_TRUE(packFiles({"text.txt", "noise.bin", "empty.dat", "small.dds"}));

    EXPECT_EQ(packContents("res.pak"), files);
    grallic_pack::Reader reader;
    ASSERT_TRUE(reader.open(game.file("res.pak")));
    // Finding text.txt as TEXT.TXT shows names match regardless of case. The 300003-byte run of a
    // shrinks under 10000 bytes, while the random bytes are stored as they are.
    EXPECT_EQ(reader.find("TEXT.TXT")->method, grallic_pack::Method::Deflated);
    EXPECT_LT(reader.find("text.txt")->storedSize, 10000u);
    EXPECT_EQ(reader.find("noise.bin")->method, grallic_pack::Method::Stored);
    // One call per file plus one before the first: 0 to 4 of 4.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> progress = {
        {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}};
    EXPECT_EQ(g_progress, progress);
}

TEST_F(StandInEngine, ReopenedPackKeepsItsEntriesAndReplacesSameNamedOnes)
{
    ASSERT_TRUE(setUp());
    game.write("res/a.dds", "first a");
    game.write("res/b.dds", std::string(100000, 'b'));
    ASSERT_TRUE(packFiles({"a.dds", "b.dds"}));

    // Removing res shows that the second write keeps b.dds from the pack itself, not from disk.
    fs::remove_all(game.file("res"));
    game.write("res/A.DDS", "second a");
    game.write("res/c.dds", "c");
    ASSERT_TRUE(packFiles({"A.DDS", "c.dds"}));

    grallic_pack::Reader reader;
    ASSERT_TRUE(reader.open(game.file("res.pak")));
    std::vector<std::string> names;
    for (const auto& e : reader.entries())
        names.push_back(e.name);
    // A.DDS replaced a.dds in its place and took its new spelling, and c.dds is appended.
    EXPECT_EQ(names, (std::vector<std::string>{"A.DDS", "b.dds", "c.dds"}));
    const std::map<std::string, std::string> expected = {
        {"A.DDS", "second a"}, {"b.dds", std::string(100000, 'b')}, {"c.dds", "c"}};
    EXPECT_EQ(packContents("res.pak"), expected);
}

TEST_F(StandInEngine, RefusesWhatItCannotPack)
{
    // At most two entries, and names of at most eight characters.
    ASSERT_TRUE(setUp(2, 8));
    game.write("res/one", "1");
    game.write("res/two", "2");
    game.write("res/three", "3");
    game.write("res/longer-than-8", "x");
    fs::create_directories(game.file("res/folder"));

    const GrallicPackHandle pack = open("res.pak");
    ASSERT_NE(pack, 0u);
    EXPECT_FALSE(add(pack, "res\\one")) << "adding before the pack was prepared";
    ASSERT_TRUE(prepare(pack));
    EXPECT_FALSE(add(pack, "res\\missing"));
    EXPECT_FALSE(add(pack, "res\\folder"));
    EXPECT_FALSE(add(pack, "res\\longer-than-8"));
    EXPECT_TRUE(add(pack, "res\\one"));
    EXPECT_TRUE(add(pack, "res\\two"));
    EXPECT_TRUE(add(pack, "res\\ONE")) << "the same name again replaces, it does not count twice";
    EXPECT_FALSE(add(pack, "res\\three")) << "over the entry limit";
    // A handle that no open returned is refused.
    EXPECT_FALSE(add(pack + 100, "res\\one"));
    close(pack);

    // Opening fails when the pack's folder does not exist.
    EXPECT_EQ(open("nofolder\\res.pak"), 0u);
    EXPECT_EQ(open("res"), 0u) << "a folder is no pack";
}

TEST_F(StandInEngine, FailedWriteLeavesTheOldPackWhole)
{
    ASSERT_TRUE(setUp());
    game.write("res/a.dds", "a");
    ASSERT_TRUE(packFiles({"a.dds"}));
    const std::string before = game.read("res.pak");

    game.write("res/b.dds", "b");
    const GrallicPackHandle pack = open("res.pak");
    ASSERT_TRUE(prepare(pack));
    ASSERT_TRUE(add(pack, "res\\b.dds"));
    fs::remove(game.file("res/b.dds")); // gone before the pack is written
    // The write fails on the missing file. The old res.pak must stay byte for byte, with no file
    // whose name contains .tmp left beside it.
    EXPECT_FALSE(write(pack));
    close(pack);

    EXPECT_EQ(game.read("res.pak"), before);
    for (const auto& entry : fs::directory_iterator(game.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(StandInEngine, DamagedPacksAreNotOpened)
{
    ASSERT_TRUE(setUp());
    game.write("res/a.dds", std::string(2000, 'q'));
    ASSERT_TRUE(packFiles({"a.dds"}));
    const std::string good = game.read("res.pak");

    struct Damage
    {
        const char* what;
        std::string bytes;
    };
    // One flip near the end of the file and one in the header. Each damage must make both the
    // storage and the pack reader refuse the file.
    std::string badIndex = good;
    badIndex[badIndex.size() - 5] ^= 0x40;
    std::string badHeader = good;
    badHeader[9] ^= 1;
    const std::vector<Damage> damages = {
        {"not a pack", "hello"},
        {"cut short", good.substr(0, good.size() - 3)},
        {"index flipped", badIndex},
        {"header flipped", badHeader},
    };
    for (const Damage& d : damages) {
        game.write("res.pak", d.bytes);
        EXPECT_EQ(open("res.pak"), 0u) << d.what;
        grallic_pack::Reader reader;
        EXPECT_FALSE(reader.open(game.file("res.pak"))) << d.what;
    }

    // Damage inside an entry's data shows when it is read.
    std::string badData = good;
    badData[grallic_pack::kHeaderSize + 3] ^= 0x10;
    game.write("res.pak", badData);
    grallic_pack::Reader reader;
    // Opening still succeeds, so this flip is caught only by readContent.
    ASSERT_TRUE(reader.open(game.file("res.pak")));
    std::string content;
    EXPECT_FALSE(reader.readContent(reader.entries().front(), content));
}

// The pack tool is a developer's tool on the build machine; builds that have it name it.
#ifdef SELKA_PACKTOOL
std::string runTool(const std::string& arguments)
{
    std::string output;
    // stderr is merged into the output and the exit code is appended as "exit N", so a test checks
    // messages and status in one string.
    FILE* pipe = ::popen((std::string(SELKA_PACKTOOL) + " " + arguments + " 2>&1").c_str(), "r");
    // Returns text no test expects, so the check fails.
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    return output + "exit " + std::to_string(WEXITSTATUS(status));
}

TEST_F(StandInEngine, PackToolListsAndExtracts)
{
    ASSERT_TRUE(setUp());
    game.write("res/a.txt", std::string(1000, 'a'));
    game.write("res/b.bin", "bee");
    ASSERT_TRUE(packFiles({"a.txt", "b.bin"}));

    const std::string listing = runTool("list " + game.file("res.pak"));
    grallic_pack::Reader reader;
    ASSERT_TRUE(reader.open(game.file("res.pak")));
    const std::string storedA = std::to_string(reader.find("a.txt")->storedSize);
    // Each line is size, stored size, method and name, tab-separated. a.txt's stored size is read
    // from the pack because deflate's output size is not fixed here, while b.bin's three bytes are
    // stored as they are.
    EXPECT_EQ(listing, "1000\t" + storedA + "\tdeflated\ta.txt\n3\t3\tstored\tb.bin\nexit 0");

    EXPECT_EQ(runTool("extract " + game.file("res.pak") + " " + game.file("out")), "exit 0");
    EXPECT_EQ(game.read("out/a.txt"), std::string(1000, 'a'));
    EXPECT_EQ(game.read("out/b.bin"), "bee");

    // 64 bytes of n are no pack, and the tool must say so.
    game.write("bad.pak", std::string(64, 'n'));
    EXPECT_NE(runTool("list " + game.file("bad.pak")).find("not a pack file"), std::string::npos);
}
TEST_F(StandInEngine, PackToolRefusesEntriesWhoseDeclaredSizeIsAFake)
{
    // Hand-made packs whose one deflated entry claims a size its data does not have.
    const std::string content = "hello hello hello hello";
    // compressBound gives the largest possible output. The buffer is cut to the real size after
    // compress2 at level 9.
    std::string deflated(compressBound(content.size()), '\0');
    uLongf deflatedSize = deflated.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflatedSize,
                        reinterpret_cast<const Bytef*>(content.data()), content.size(), 9),
              Z_OK);
    deflated.resize(deflatedSize);
    // Sizes deflate could never reach are refused when the pack is opened; plausible ones when
    // the data does not inflate to them.
    const std::string atOpen = "claim.pak: entry claim.txt has inconsistent sizes\n";
    const std::string atInflate = "packtool: cannot inflate entry claim.txt\n";
    struct Claim
    {
        const char* what;
        std::uint64_t size;
        std::string refusal;
    };
    // content is 23 bytes, so the last two claims are 24 and 22. The first two, 2^62 and 2^30, are
    // refused when the pack is opened.
    const std::vector<Claim> claims = {
        {"far more than memory", std::uint64_t(1) << 62, atOpen},
        {"a gigabyte", std::uint64_t(1) << 30, atOpen},
        {"one byte more", content.size() + 1, atInflate},
        {"one byte less", content.size() - 1, atInflate},
    };
    // Each pack is a header, the deflated data, then an index of the one entry with its CRC and
    // claimed size. Only the claimed size differs between runs.
    for (const auto& [what, size, refusal] : claims) {
        grallic_pack::Entry entry;
        entry.name = "claim.txt";
        entry.method = grallic_pack::Method::Deflated;
        entry.offset = grallic_pack::kHeaderSize;
        entry.storedSize = deflated.size();
        entry.size = size;
        entry.crc = grallic_pack::crc32Of(content.data(), content.size());
        const std::string index = grallic_pack::encodeIndex({entry});
        const std::string pack =
            grallic_pack::encodeHeader(1, grallic_pack::kHeaderSize + deflated.size(), index.size(),
                                       grallic_pack::crc32Of(index.data(), index.size())) +
            deflated + index;
        game.write("claim.pak", pack);
        const std::string out = runTool("extract " + game.file("claim.pak") + " " + game.file("claims"));
        EXPECT_NE(out.find(refusal), std::string::npos) << what << ": " << out;
        // Every refusal ends with exit code 1 and extracts nothing.
        EXPECT_EQ(out.substr(out.size() - 6), "exit 1") << what;
        EXPECT_FALSE(game.exists("claims/claim.txt")) << what;
    }
}

#endif
} // namespace
