// Checking an installation against its level's manifest: every kind of damage is found, sound
// files are never reported, quick checks read only what changed, packs are read back through the
// engine's file storage.
#include "patch/repair/Verify.h"
#include "patch/download/PatchSignature.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/repair/EnginePacks.h"
#include "patch/sequence/PatchState.h"
#include "tests/patch/packing/EngineFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace fs = std::filesystem;
using namespace patch;

namespace {

using States = std::map<std::string, std::string>; // game name -> state name, damaged items only

// Fixture that grows a manifest beside the files it writes into the game folder, so each test
// first states the installation it expects and then damages the disk. install is the only writer
// of the manifest's files, check verifies against whatever the manifest holds at that moment, and
// damaged reduces the report to what failed.
class VerifyTest : public EngineFolder
{
protected:
    // Runs after every test, so an engine that a pack test installed through patchState() is
    // released before the next test starts.
    void TearDown() override { ReleaseEngine(patchState()); }

    // Writes the file into the game folder and describes it in the manifest (found in
    // archive 0 unless `archive` says otherwise).
    void install(const std::string& gameName, const std::string& content, int archive = 0,
                 const std::string& packFolder = "")
    {
        // The manifest name uses backslashes and the disk path uses slashes: "sys\\a.cfg" is
        // written to sys/a.cfg.
        game.write(hostName(gameName), content);
        ManifestFile file;
        file.gameName = gameName;
        file.size = content.size();
        // The digest string's bytes fill the fixed sha256 array. The quick-check tests later flip
        // a single byte there to stand for the hash a newer level's manifest would give.
        const std::string digest = Sha256Of(content);
        std::copy(digest.begin(), digest.end(), file.sha256.begin());
        // An archive of -1 describes a file found in no archive. The damage table expects such a
        // file, once missing, to be reported as not repairable.
        file.archive = archive;
        file.packFolder = packFolder;
        m_manifest.files.push_back(file);
        // Sorting again after each push keeps the files in ManifestNameLess order whatever order a
        // test installs them in, so an index such as files[10] names the same entry on every run.
        std::sort(m_manifest.files.begin(), m_manifest.files.end(),
                  [](const ManifestFile& a, const ManifestFile& b) {
                      return ManifestNameLess(a.gameName, b.gameName);
                  });
    }

    // Takes the name by value and returns it with each backslash turned into a slash, e.g.
    // "Data\\sub\\x.txt" becomes "Data/sub/x.txt".
    static std::string hostName(std::string gameName)
    {
        std::replace(gameName.begin(), gameName.end(), '\\', '/');
        return gameName;
    }

    VerifyReport check(VerifyOptions options = {})
    {
        return VerifyInstallation(game.path(), m_manifest, options);
    }

    // Maps the game name of each item whose state is not Ok to its state name, with ", not
    // repairable" appended where the item cannot be repaired. Sound items are left out, so an
    // empty map means nothing was found damaged.
    static States damaged(const VerifyReport& report)
    {
        States out;
        for (const VerifiedItem& item : report.items) {
            if (item.state != FileState::Ok)
                out[item.gameName] =
                    FileStateName(item.state) + std::string(item.repairable ? "" : ", not repairable");
        }
        return out;
    }

    void flipByte(const std::string& name, uint64_t at)
    {
        // Opened for both reading and writing in binary mode, so the file keeps its size and only
        // one byte's content changes.
        std::fstream file(game.file(name), std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(at));
        // XOR with 0x20 always yields a different byte, so the content hash changes while the size
        // stays the same.
        const char c = static_cast<char>(file.get() ^ 0x20);
        // get() moved the position past the byte, so the put position is set back to the same
        // offset before writing.
        file.seekp(static_cast<std::streamoff>(at));
        file.put(c);
    }

    Manifest m_manifest;
};

} // namespace

// Each case starts from a freshly installed folder of five files and applies one kind of damage.
// The result must be exactly the expected map, with nothing more.
TEST_F(VerifyTest, EveryKindOfDamageIsFoundAndNothingElse)
{
    const struct
    {
        const char* name;
        std::function<void()> damage;
        States expected;
    } cases[] = {
        {"sound", [] {}, {}},
        {"deleted", [this] { fs::remove(game.file("sys/a.cfg")); }, {{"sys\\a.cfg", "missing"}}},
        {"truncated",
         [this] { fs::resize_file(game.file("Data/big.bin"), 1 << 20); },
         {{"Data\\big.bin", "different"}}},
        {"one byte flipped in the last block",
         [this] { flipByte("Data/big.bin", (3 << 20) - 1); },
         {{"Data\\big.bin", "different"}}},
        {"an empty file grown",
         [this] { game.write("sys/empty.cfg", "x"); },
         {{"sys\\empty.cfg", "different"}}},
        {"replaced by a folder",
         [this] {
             // The file is removed before a folder is created at its path. The folder is given a
             // child so the entry is a non-empty directory, and the expected state is notAFile
             // rather than missing.
             fs::remove(game.file("sys/a.cfg"));
             fs::create_directories(game.file("sys/a.cfg/inside"));
         },
         {{"sys\\a.cfg", "notAFile"}}},
        {"a whole folder removed",
         [this] { fs::remove_all(game.file("Data/sub")); },
         {{"Data\\sub\\x.txt", "missing"}, {"Data\\sub\\y.txt", "missing, not repairable"}}},
        {"the player's own files, and names in another case",
         [this] {
             // saved.sav is not in the manifest, and the rename below changes only the case of
             // Data/sub. The empty expected map means neither counts as damage.
             game.write("sys/saved.sav", "mine");
             fs::rename(game.file("Data/sub"), game.file("Data/SUB"));
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are removed and the manifest is rebuilt, so no case sees what an earlier
        // case damaged.
        fs::remove_all(game.file("sys"));
        fs::remove_all(game.file("Data"));
        m_manifest = Manifest();
        m_manifest.archives = {{"202612160001.zip", 1 << 24}};
        install("sys\\a.cfg", "alpha");
        install("sys\\empty.cfg", "");
        // 3 << 20 is 3,145,728 bytes of seeded random data. The truncation case cuts it to
        // 1,048,576 bytes, and the flip case changes offset 3,145,727, the file's last byte.
        install("Data\\big.bin", randomBytes(3 << 20, 7));
        install("Data\\sub\\x.txt", "x");
        // y.txt is in no archive while x.txt is in archive 0. Removing Data/sub therefore reports
        // both as missing, but only y.txt as not repairable.
        install("Data\\sub\\y.txt", "in no archive", -1);
        c.damage();
        // The same expectations must hold with one worker and with eight, so splitting the work
        // cannot change what is found.
        for (unsigned workers : {1u, 8u}) {
            VerifyOptions options;
            options.workers = workers;
            const VerifyReport report = check(options);
            EXPECT_EQ(damaged(report), c.expected) << workers << " workers";
            // Every manifest file gets an item, sound ones included; damaged() is what filters out
            // the Ok items.
            EXPECT_EQ(report.items.size(), m_manifest.files.size());
            EXPECT_FALSE(report.stopped);
        }
    }
}

TEST_F(VerifyTest, AQuickCheckReadsOnlyWhatChangedSinceTheLastSoundCheck)
{
    m_manifest.archives = {{"202612160001.zip", 1 << 24}};
    for (int i = 0; i < 40; ++i)
        install("Data\\f" + std::to_string(i) + ".bin", randomBytes(10000 + i, i));
    // With an empty cache, the first full check must read all 40 files and remember each one.
    VerifyCache cache;
    VerifyOptions options;
    options.cache = &cache;
    VerifyReport report = check(options);
    EXPECT_EQ(report.filesRead, 40u);
    EXPECT_EQ(cache.size(), 40u);
    // Saved and loaded again, as from one launcher start to the next.
    ASSERT_TRUE(cache.save(game.file("verify.cache")));
    VerifyCache loaded;
    loaded.load(game.file("verify.cache"));
    options.cache = &loaded;
    // A quick check with the reloaded cache accepts every unchanged file without reading it.
    options.quick = true;
    report = check(options);
    EXPECT_EQ(damaged(report), States());
    EXPECT_EQ(report.filesRead, 0u);

    // Same size, new bytes and a new time: read and found; another size: found unread.
    const auto later = fs::last_write_time(game.file("Data/f3.bin")) + std::chrono::seconds(5);
    // flipByte keeps the size, so only the later modification time set just below tells the quick
    // check that f3 changed.
    flipByte("Data/f3.bin", 100);
    fs::last_write_time(game.file("Data/f3.bin"), later);
    // f4.bin becomes 5 bytes. That differs from the manifest's size, so it is reported without
    // being read.
    game.write("Data/f4.bin", "short");
    report = check(options);
    EXPECT_EQ(damaged(report), (States{{"Data\\f3.bin", "different"}, {"Data\\f4.bin", "different"}}));
    EXPECT_EQ(report.filesRead, 1u);
    EXPECT_EQ(report.bytesRead, 10003u);
    // The manifest of a newer level gives another hash: the remembered entry no longer counts.
    m_manifest.files[10].sha256[0] ^= 1;
    report = check(options);
    EXPECT_EQ(damaged(report), (States{{"Data\\f3.bin", "different"},
                                       {"Data\\f4.bin", "different"},
                                       {m_manifest.files[10].gameName, "different"}}));
    // Two reads: f3, because a file found damaged is read again, and the entry whose hash changed.
    // f4 still fails on its size alone and stays unread.
    EXPECT_EQ(report.filesRead, 2u);
}

TEST_F(VerifyTest, ProgressCountsEveryByteAndCanStopTheCheck)
{
    m_manifest.archives = {{"202612160001.zip", 1 << 24}};
    for (int i = 0; i < 30; ++i)
        install("Data\\f" + std::to_string(i) + ".bin", randomBytes(1 << 20, i));
    fs::remove(game.file("Data/f7.bin")); // a missing file still counts towards the total
    std::vector<VerifyProgress> seen;
    VerifyOptions options;
    options.workers = 2;
    // The callback keeps every report and returns true so the check goes on.
    options.progress = [&](const VerifyProgress& p) {
        seen.push_back(p);
        return true;
    };
    const VerifyReport report = check(options);
    ASSERT_FALSE(seen.empty());
    // bytesDone never goes down from one report to the next, even with two workers reporting.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].bytesDone, seen[i - 1].bytesDone);
    // 30 << 20 counts all thirty 1 MiB files, including the missing f7. bytesRead below counts
    // only the 29 files actually read.
    EXPECT_EQ(seen.back().bytesDone, 30u << 20);
    EXPECT_EQ(seen.back().bytesTotal, 30u << 20);
    EXPECT_EQ(seen.back().filesDone, 30u);
    EXPECT_EQ(report.bytesRead, 29u << 20);
    EXPECT_GT(seen.back().bytesPerSecond, 0);

    // A callback that returns false stops the check at its first report.
    options.progress = [](const VerifyProgress&) { return false; };
    const VerifyReport stopped = check(options);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.items.empty()) << "a stopped check reports nothing as sound or damaged";
}

TEST_F(VerifyTest, PackedFilesAreCheckedInTheirPackThroughTheEngine)
{
    installEngine(Engine::Real);
    // The packing engine must be ready before PackFolder can build packs, both here and in the
    // cases below.
    ASSERT_TRUE(EnsurePackingEngine(patchState()));
    const std::string folder = "Data\\3DData\\Char";
    const std::string a = randomBytes(70000, 1);
    const std::string b = std::string(50000, 'b');
    // The pack as packing leaves it: built from the loose files, which are then deleted.
    auto pack = [&](const std::string& aContent, const std::string& bContent) {
        game.write("Data/3DData/Char/a.dds", aContent);
        game.write("Data/3DData/Char/b.dds", bContent);
        ASSERT_TRUE(PackFolder(folder + ".pak", folder));
        fs::remove_all(game.file("Data/3DData/Char"));
    };
    m_manifest.archives = {{"202612160001.zip", 1 << 24}};
    // A packFolder marks the entry as stored in that folder's pack, so damage is reported against
    // the pack's name rather than the file's.
    install(folder + "\\a.dds", a, 0, folder);
    install(folder + "\\b.dds", b, 0, folder);
    install("sys\\a.cfg", "alpha");
    // install wrote loose copies. Removing them leaves the pack to be built by the "sound" case.
    fs::remove_all(game.file("Data/3DData/Char"));
    const std::string packFile = "Data/3DData/Char.pak";

    const struct
    {
        const char* name;
        std::function<void()> damage;
        States expected;
        // The expected read count, where the 5 is sys\\a.cfg's "alpha". A value of 0 means the
        // count is not checked.
        uint64_t bytesRead;
    } cases[] = {
        {"sound", [&] { pack(a, b); }, {}, a.size() + b.size() + 5},
        {"deleted", [&] { fs::remove(game.file(packFile)); }, {{"Data\\3DData\\Char.pak", "missing"}}, 5},
        {"an entry with other bytes",
         [&] { pack(a, std::string(50000, 'c')); },
         {{"Data\\3DData\\Char.pak", "different"}},
         a.size() + b.size() + 5},
        {"an entry missing",
         [&] {
             // The pack is rebuilt from a.dds alone. It lacks b.dds's entry, and only a.size() + 5
             // bytes are read.
             fs::remove(game.file(packFile));
             game.write("Data/3DData/Char/a.dds", a);
             ASSERT_TRUE(PackFolder(folder + ".pak", folder));
             fs::remove_all(game.file("Data/3DData/Char"));
         },
         {{"Data\\3DData\\Char.pak", "different"}},
         a.size() + 5},
        {"damaged stored bytes",
         [&] {
             pack(a, b);
             flipByte(packFile, 45); // inside the first entry's data
         },
         {{"Data\\3DData\\Char.pak", "different"}},
         0},
        {"replaced by a folder",
         [&] {
             // A directory takes the pack's place at the same path.
             fs::remove(game.file(packFile));
             fs::create_directories(game.file(packFile));
         },
         {{"Data\\3DData\\Char.pak", "notAFile"}},
         5},
        {"loose files back beside a lost pack: they are what counts",
         [&] {
             // remove_all is used because the previous case left a folder at the pack's path. With
             // the loose files back, they are checked in place of the pack and found sound.
             fs::remove_all(game.file(packFile));
             game.write("Data/3DData/Char/a.dds", a);
             game.write("Data/3DData/Char/b.dds", b);
         },
         {},
         a.size() + b.size() + 5},
        {"a loose file damaged",
         [&] { game.write("Data/3DData/Char/b.dds", "bad"); },
         {{"Data\\3DData\\Char\\b.dds", "different"}},
         a.size() + 3 + 5},
    };
    // One engine reader serves every case. The cases run in order on the same folder, each
    // starting from what the previous case left.
    EnginePackEntries engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        VerifyOptions options;
        options.packs = &engine;
        const VerifyReport report = check(options);
        EXPECT_EQ(damaged(report), c.expected);
        if (c.bytesRead) {
            EXPECT_EQ(report.bytesRead, c.bytesRead);
        }
        for (const VerifiedItem& item : report.items) {
            // For every pack item, whatever its state, both files are listed and the pack counts
            // as repairable.
            if (item.pack) {
                EXPECT_EQ(item.files.size(), 2u) << "a pack is rebuilt from all of its files";
                EXPECT_TRUE(item.repairable);
            }
        }
    }
}

TEST_F(VerifyTest, AQuickCheckTakesAnUnchangedPackUnread)
{
    installEngine(Engine::Real);
    ASSERT_TRUE(EnsurePackingEngine(patchState()));
    const std::string folder = "Data\\3DData\\Map";
    m_manifest.archives = {{"202612160001.zip", 1 << 24}};
    install(folder + "\\a.map", randomBytes(40000, 1), 0, folder);
    install(folder + "\\b.map", randomBytes(20000, 2), 0, folder);
    // The pack is built from the loose files install wrote, which are then removed.
    ASSERT_TRUE(PackFolder(folder + ".pak", folder));
    fs::remove_all(game.file("Data/3DData/Map"));
    EnginePackEntries engine;
    VerifyCache cache;
    VerifyOptions options;
    options.packs = &engine;
    options.cache = &cache;
    // The first, full check reads both entries, 40,000 + 20,000 = 60,000 bytes, and remembers the
    // pack. No file outside the pack is installed, so that is the whole count.
    EXPECT_EQ(check(options).bytesRead, 60000u);
    options.quick = true;
    VerifyReport report = check(options);
    EXPECT_EQ(damaged(report), States());
    // An unchanged pack is taken from the cache without being read.
    EXPECT_EQ(report.bytesRead, 0u);

    // A newer level's manifest gives one of its files another hash: read again and found.
    m_manifest.files[0].sha256[5] ^= 1;
    report = check(options);
    EXPECT_EQ(damaged(report), (States{{"Data\\3DData\\Map.pak", "different"}}));
    EXPECT_EQ(report.bytesRead, 60000u);
    // Restoring the byte makes the manifest match the pack again, so the next check finds it
    // sound.
    m_manifest.files[0].sha256[5] ^= 1;
    EXPECT_EQ(damaged(check(options)), States());

    // Packed again with other bytes for one file: a new pack file, read again and found.
    game.write("Data/3DData/Map/b.map", randomBytes(20000, 3));
    ASSERT_TRUE(PackFolder(folder + ".pak", folder));
    fs::remove_all(game.file("Data/3DData/Map"));
    report = check(options);
    EXPECT_EQ(damaged(report), (States{{"Data\\3DData\\Map.pak", "different"}}));
    EXPECT_EQ(report.bytesRead, 60000u);
    // A pack found damaged is not taken unread next time.
    EXPECT_EQ(check(options).bytesRead, 60000u);
}
