// The repair engine against nginx serving real archives: damaged files come back byte for byte
// from their entries' bytes alone, nothing else in the game folder is touched, and what the host
// or its archives get wrong leaves the installation as it was.
#include "patch/repair/Repair.h"
#include "outside/engine/PackFormat.h"
#include "patch/download/PatchSignature.h"
#include "patch/extract/Staging.h"
#include "patch/manifest/Manifest.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/repair/RepairManifest.h"
#include "patch/repair/RepairRun.h"
#include "patch/sequence/PatchState.h"
#include "patch/zip/ZipReader.h"
#include "platform/Process.h"
#include "platform/ProgramNames.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using patch::Manifest;
using patch::ManifestFile;
using patch::RepairReport;
using patch::RepairRequest;

namespace {

// Seeded generator, so the same seed gives the same bytes on every run. Compressible text is
// mostly the cycle 'a'+i%13, with about one character in four a random letter (for i = 14 the
// cycle branch gives 'b'). Otherwise each byte is the low byte of a random draw.
std::string randomText(size_t size, unsigned seed, bool compressible)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = compressible ? static_cast<char>('a' + (random() % 4 == 0 ? random() % 26 : i % 13))
                               : static_cast<char>(random());
    return data;
}

// Game names use backslashes and files on disk use forward slashes, so "Data\\maps\\m10.txt"
// becomes "Data/maps/m10.txt". Case is left as it is.
std::string hostPath(const std::string& gameName)
{
    std::string path = gameName;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The error_code overload keeps a vanished file from throwing; on error it returns
// file_time_type::min() instead.
fs::file_time_type timeOf(const std::string& path)
{
    std::error_code ec;
    return fs::last_write_time(path, ec);
}

// An archive of a level as the host publishes it.
struct Level
{
    // File name of the archive under pc/Selka on the host.
    std::string archive;
    // Kept in the order added; the ZIP is built in that order.
    std::vector<std::pair<std::string, std::string>> files; // game name, content
};

// The newest content of every file and where it is published, read back from the archives
// written: the manifest a publisher's tool writes for these levels.
Manifest manifestOf(const std::vector<Level>& levels, const std::string& folder,
                    std::map<std::string, std::string>& tree)
{
    Manifest manifest;
    manifest.level = "000100000003";
    // Keyed by the lowercased name. Later archives overwrite earlier ones, so each file points at
    // its newest archive, and the output comes out sorted by that key.
    std::map<std::string, ManifestFile> files;
    // The index a becomes file.archive, so it must match the position pushed into
    // manifest.archives just below.
    for (size_t a = 0; a < levels.size(); ++a) {
        const std::string path = folder + "/" + levels[a].archive;
        std::ifstream in(path, std::ios::binary);
        // The whole archive is read, for its size and to read local header fields that the central
        // directory does not carry.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        manifest.archives.push_back({levels[a].archive, bytes.size()});
        ZipReader zip;
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a value.
        EXPECT_TRUE(zip.open(path));
        for (const ZipEntry& entry : zip.entries()) {
            const size_t local = static_cast<size_t>(entry.localHeaderOffset);
            // Reads a little-endian 16-bit field of the local header.
            const auto le16 = [&](size_t at) {
                return static_cast<size_t>(static_cast<unsigned char>(bytes[at]) |
                                           (static_cast<unsigned char>(bytes[at + 1]) << 8));
            };
            ManifestFile file;
            file.gameName = entry.name;
            // Every entry the builder wrote comes from this level's files, so the search finds it.
            const auto content = std::find_if(levels[a].files.begin(), levels[a].files.end(),
                                              [&](const auto& f) { return f.first == entry.name; });
            // Size and SHA-256 are those of the uncompressed content, not of the stored bytes.
            file.size = content->second.size();
            const std::string digest = Sha256Of(content->second);
            std::copy(digest.begin(), digest.end(), file.sha256.begin());
            file.archive = static_cast<int>(a);
            // A local file header is 30 fixed bytes, followed by the name (length at +26) and the
            // extra field (length at +28). For a header at 0 with the 9-byte name "empty.txt" and
            // no extra field, the data starts at 39.
            file.dataOffset = local + 30 + le16(local + 26) + le16(local + 28);
            file.compressedSize = entry.compressedSize;
            file.method = entry.method;
            file.crc32 = entry.crc32;
            std::string key = entry.name;
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            files[key] = file;
            // Later levels overwrite earlier content of the same name, so the tree ends up holding
            // the newest bytes.
            tree[entry.name] = content->second;
        }
    }
    // Emitted in key order, one file per lowercased name.
    for (auto& [key, file] : files)
        manifest.files.push_back(file);
    return manifest;
}

// A host with a base archive and two levels, and an installation of the newest tree; the
// current folder is the game folder.
class RepairSetup
{
public:
    RepairSetup()
    {
        Level base{"base-000100000001.zip", {}};
        // Six tree textures of 3000 to 8000 bytes; the even-numbered ones are compressible.
        for (int i = 0; i < 6; ++i)
            base.files.push_back({"Data\\3DData\\trees\\t" + std::to_string(i) + ".dds",
                                  randomText(3000 + 1000 * i, 500 + i, i % 2 == 0)});
        // Thirty map files, m10 to m39. Every third one is incompressible.
        for (int i = 0; i < 30; ++i)
            base.files.push_back({"Data\\maps\\m" + std::to_string(10 + i) + ".txt",
                                  randomText(2000 + 397 * i, i, i % 3 != 0)});
        // An incompressible entry of just over 3 MiB, so its range is far larger than the small
        // files'.
        base.files.push_back({"Data\\big.bin", randomText(3 * 1024 * 1024 + 5, 99, false)});
        // A zero-length entry.
        base.files.push_back({"empty.txt", ""});
        // Level one replaces m12 and adds client.dat.
        Level first{"000100000001.zip",
                    {{"Data\\maps\\m12.txt", randomText(5000, 201, true)},
                     {"bin\\client.dat", randomText(70000, 202, true)}}};
        // Level two replaces m13 and adds two sound files.
        Level second{"000100000002.zip",
                     {{"Data\\maps\\m13.txt", randomText(6000, 301, true)},
                      {"Data\\sound\\a.ogg", randomText(40000, 302, false)},
                      {"Data\\sound\\b.ogg", randomText(30000, 303, false)}}};
        m_levels = {base, first, second};
        fs::create_directories(m_host.file("pc/Selka"));
        for (const Level& level : m_levels) {
            ZipBuilder builder;
            for (const auto& [name, data] : level.files)
                builder.file(name, data, name.find(".ogg") == std::string::npos);
            builder.writeTo(m_host.file("pc/Selka/" + level.archive));
        }
        // Read back from the written archives, so offsets, sizes and CRCs are exactly those the
        // host will serve.
        m_manifest = manifestOf(m_levels, m_host.file("pc/Selka"), m_tree);
        // Only the tree textures belong to a pack folder; the pack test rebuilds that pack from
        // them.
        for (ManifestFile& file : m_manifest.files) {
            if (file.gameName.rfind("Data\\3DData\\trees\\", 0) == 0)
                file.packFolder = "Data\\3DData\\trees";
        }
        // The game folder starts as a complete, current installation.
        for (const auto& [name, data] : m_tree)
            m_game.write(hostPath(name), data);
        // The player's own files, which no manifest names.
        m_game.write("save/slot1.sav", "my game");
        // Lies inside a folder the manifest manages, yet must still survive a repair.
        m_game.write("Data/maps/notes.txt", "my notes");
    }

    // Kept apart from construction so a test can spoil host files before nginx starts. The ASSERT
    // ends only this call.
    void serve(const std::string& extraConfig = std::string())
    {
        m_server = std::make_unique<NginxServer>(m_host.path(), "server", extraConfig);
        ASSERT_TRUE(m_server->running()) << m_server->errorLog();
    }

    // Exact, case-sensitive match against manifest names. On a miss it fails the test and returns
    // SIZE_MAX.
    size_t indexOf(const std::string& gameName) const
    {
        for (size_t i = 0; i < m_manifest.files.size(); ++i) {
            if (m_manifest.files[i].gameName == gameName)
                return i;
        }
        ADD_FAILURE() << gameName << " is not in the manifest";
        return SIZE_MAX;
    }

    // A request carries indices into m_manifest.files, in the order the names are given.
    RepairRequest requestFor(const std::vector<std::string>& names) const
    {
        RepairRequest request;
        for (const std::string& name : names)
            request.files.push_back(indexOf(name));
        return request;
    }

    // Archives are fetched from pc/Selka/ over TLS using the test CA. The engine's log is
    // collected into m_log so failing expectations can print it.
    bool repair(const RepairRequest& request, RepairReport& report)
    {
        patch::RepairOptions options;
        options.archiveFolderUrl = m_server->url("/pc/Selka/");
        options.connection.caFile = testCaFile();
        options.log = [this](const char* text) { m_log += text; };
        return patch::RepairInstallation(m_manifest, request, options, report);
    }

    // The modification time of every file in the game folder.
    std::map<std::string, fs::file_time_type> times() const
    {
        // Keyed by path relative to the game folder; files only, folders are skipped.
        std::map<std::string, fs::file_time_type> result;
        for (const auto& entry : fs::recursive_directory_iterator(m_game.path())) {
            if (entry.is_regular_file())
                result[fs::relative(entry.path(), m_game.path()).string()] = timeOf(entry.path().string());
        }
        return result;
    }

    std::string installed(const std::string& gameName) const { return m_game.read(hostPath(gameName)); }

    // The folder nginx serves; archives go under pc/Selka.
    TempGameFolder m_host;
    // The installation being repaired.
    TempGameFolder m_game;
    std::vector<Level> m_levels;
    Manifest m_manifest;
    // Game name to newest content; the expected state of every installed file.
    std::map<std::string, std::string> m_tree;
    // Null until serve() is called.
    std::unique_ptr<NginxServer> m_server;
    // Text logged by the last repair calls, appended and never cleared.
    std::string m_log;
};

// Brings the setup into gtest's fixture form, so each TEST_F starts from a fresh host and
// installation.
class RepairFixture : public ::testing::Test, public RepairSetup
{
};

using Damage = std::function<void(const TempGameFolder&)>;

// XORs the lowest bit of one byte, so the file keeps its size but differs at exactly that offset.
void flipByte(const std::string& path, uint64_t at)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    file.get(c);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(c ^ 0x01));
}

} // namespace

TEST_F(RepairFixture, EveryKindOfDamageComesBackFromTheDamagedEntriesBytesAlone)
{
    serve();
    struct Case
    {
        std::string name;
        Damage damage;
    };
    // One case per kind of damage: removal, truncation, a flipped bit, a file replaced by a
    // non-empty folder, a flip deep inside the large file, an empty file given content, a whole
    // folder removed, and truncation to zero.
    const std::vector<Case> damages = {
        {"Data\\maps\\m10.txt", [](const TempGameFolder& g) { fs::remove(g.file("Data/maps/m10.txt")); }},
        {"Data\\maps\\m11.txt",
         [](const TempGameFolder& g) { fs::resize_file(g.file("Data/maps/m11.txt"), 100); }},
        {"Data\\maps\\m12.txt", [](const TempGameFolder& g) { flipByte(g.file("Data/maps/m12.txt"), 4000); }},
        {"Data\\maps\\m20.txt",
         [](const TempGameFolder& g) {
             fs::remove(g.file("Data/maps/m20.txt"));
             // The file's path now names a folder with a subfolder, which the repair must clear
             // before writing the file.
             fs::create_directories(g.file("Data/maps/m20.txt/inner"));
         }},
        {"Data\\big.bin", [](const TempGameFolder& g) { flipByte(g.file("Data/big.bin"), 2'000'000); }},
        {"empty.txt", [](const TempGameFolder& g) { g.write("empty.txt", "not empty"); }},
        // A whole folder removed: both of its files.
        {"Data\\sound\\a.ogg", [](const TempGameFolder& g) { fs::remove_all(g.file("Data/sound")); }},
        {"Data\\sound\\b.ogg", [](const TempGameFolder&) {}},
        {"bin\\client.dat", [](const TempGameFolder& g) { fs::resize_file(g.file("bin/client.dat"), 0); }},
    };
    std::vector<std::string> names;
    for (const Case& c : damages) {
        // Applied in list order. b.ogg's own damage is empty because a.ogg's case already removed
        // its folder.
        c.damage(m_game);
        names.push_back(c.name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // times can tell a rewrite
    // Taken after the damage, so only files the repair rewrites should get new times.
    auto before = times();

    RepairReport report;
    ASSERT_TRUE(repair(requestFor(names), report)) << m_log;
    // One restored entry per requested name: nine.
    EXPECT_EQ(report.restored.size(), names.size()) << m_log;
    // nginx honours ranges by default, so no archive should be read whole.
    EXPECT_TRUE(report.wholeArchives.empty());
    // Checks the whole tree, undamaged files included.
    for (const auto& [name, data] : m_tree)
        EXPECT_TRUE(installed(name) == data) << name << " differs after the repair";

    // Untouched: the player's files and every file that was not damaged.
    const auto after = times();
    // Removed files are absent from the snapshot and so are never checked. Any other path that was
    // not requested must keep its time exactly.
    for (const auto& [path, time] : before) {
        const bool damaged = std::any_of(names.begin(), names.end(),
                                         [&](const std::string& n) { return hostPath(n) == path; });
        if (!damaged) {
            ASSERT_TRUE(after.count(path)) << path;
            EXPECT_TRUE(after.at(path) == time) << path << " was rewritten";
        }
    }
    EXPECT_EQ(m_game.read("save/slot1.sav"), "my game");
    EXPECT_EQ(m_game.read("Data/maps/notes.txt"), "my notes");

    // Only the damaged entries travelled: one range request per run of neighbours, each
    // carrying the entries plus a few bytes between them.
    uint64_t entryBytes = 0;
    // The least the host must send: the compressed sizes of the nine requested entries.
    for (const std::string& name : names)
        entryBytes += m_manifest.files[indexOf(name)].compressedSize;
    // Reads as many of the latest access-log entries as the report says requests were made.
    const std::vector<NginxRequest> log = m_server->accessLog(report.requests);
    ASSERT_EQ(log.size(), report.requests) << m_server->accessLogText();
    uint64_t sent = 0;
    for (const NginxRequest& request : log) {
        // 206 Partial Content shows each request was served as a range and not as a whole file.
        EXPECT_EQ(request.status, 206) << m_server->accessLogText();
        EXPECT_EQ(request.range.rfind("bytes=", 0), 0u) << m_server->accessLogText();
        sent += request.bytes;
    }
    // Allows 4096 bytes per request for the headers and gaps between merged neighbours; for three
    // requests that is 12288 bytes over the entries.
    EXPECT_LE(sent, entryBytes + 4096 * log.size()) << m_server->accessLogText();
    // m10, m11 and m12 of the base lie side by side, as do a.ogg and b.ogg: fewer requests than files.
    EXPECT_LT(log.size(), names.size() - 2) << m_server->accessLogText();
    // Any folder left with the staging prefix at the top of the game folder fails the test.
    for (const auto& entry : fs::directory_iterator(m_game.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".SelkaPatch-", 0), 0u)
            << "staging folder left behind";
}

TEST_F(RepairFixture, AHostWithoutRangesIsReadWholeOncePerArchiveAndSaysSo)
{
    // max_ranges 0 makes nginx ignore Range headers and answer with the whole file.
    serve("max_ranges 0;");
    // Two runs of neighbours far apart in the base archive, one file of a level.
    fs::remove(m_game.file("Data/maps/m10.txt"));
    fs::remove(m_game.file("Data/maps/m38.txt"));
    fs::remove(m_game.file("Data/sound/a.ogg"));
    RepairReport report;
    ASSERT_TRUE(
        repair(requestFor({"Data\\maps\\m10.txt", "Data\\maps\\m38.txt", "Data\\sound\\a.ogg"}), report))
        << m_log;
    for (const std::string name : {"Data\\maps\\m10.txt", "Data\\maps\\m38.txt", "Data\\sound\\a.ogg"})
        EXPECT_TRUE(installed(name) == m_tree[name]) << name;
    // Sorted because the test does not fix the order in which archives are reported.
    std::vector<std::string> whole = report.wholeArchives;
    std::sort(whole.begin(), whole.end());
    EXPECT_EQ(whole, (std::vector<std::string>{"000100000002.zip", "base-000100000001.zip"}));
    EXPECT_NE(m_log.find("ignores range requests"), std::string::npos) << m_log;
    // Exactly two whole reads: base is read once even though it serves two of the files.
    const std::vector<NginxRequest> log = m_server->accessLog(2);
    EXPECT_EQ(log.size(), 2u) << m_server->accessLogText();
}

TEST(RepairFailures, WhatCannotBeFetchedOrCheckedLeavesTheFileAsItWas)
{
    struct Case
    {
        const char* what;
        // Runs before serve(), on the host files or on the manifest itself.
        std::function<void(RepairSetup&)> spoil; // after the manifest was written
        // A substring expected in the single failure message.
        const char* reason;                      // in the report
    };
    const std::vector<Case> cases = {
        {"the archive changed on the host",
         [](RepairSetup& f) {
             // The flip lands midway through m12's stored bytes in level one's archive, so what
             // the host sends no longer matches the manifest.
             const ManifestFile& file = f.m_manifest.files[f.indexOf("Data\\maps\\m12.txt")];
             flipByte(f.m_host.file("pc/Selka/000100000001.zip"), file.dataOffset + file.compressedSize / 2);
         },
         "Data\\maps\\m12.txt: "},
        {"the manifest's hash is wrong",
         [](RepairSetup& f) { f.m_manifest.files[f.indexOf("Data\\maps\\m12.txt")].sha256[3] ^= 1; },
         "do not match the manifest's SHA-256"},
        {"the archive is gone from the host",
         [](RepairSetup& f) { fs::remove(f.m_host.file("pc/Selka/000100000001.zip")); }, "404"},
        {"the bytes are in no published archive",
         [](RepairSetup& f) { f.m_manifest.files[f.indexOf("Data\\maps\\m12.txt")].archive = -1; },
         "in no published archive"},
        {"the host ends the archive early",
         [](RepairSetup& f) { fs::resize_file(f.m_host.file("pc/Selka/000100000001.zip"), 100); },
         "Data\\maps\\m12.txt: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own host, installation and server, so one spoil cannot leak into the
        // next.
        RepairSetup fresh;
        c.spoil(fresh);
        fresh.serve();
        // Recognisable content, to prove a failed file is left exactly as it was.
        fresh.m_game.write("Data/maps/m12.txt", "damaged");
        // m30 comes only from the base archive, which none of the spoils touch.
        fs::remove(fresh.m_game.file("Data/maps/m30.txt"));
        RepairReport report;
        // The run reports failure as a whole even though m30 is restored.
        EXPECT_FALSE(fresh.repair(fresh.requestFor({"Data\\maps\\m12.txt", "Data\\maps\\m30.txt"}), report));
        EXPECT_EQ(fresh.m_game.read("Data/maps/m12.txt"), "damaged");
        // The other file, from another archive, still comes back.
        EXPECT_TRUE(fresh.installed("Data\\maps\\m30.txt") == fresh.m_tree["Data\\maps\\m30.txt"])
            << fresh.m_log;
        ASSERT_EQ(report.failed.size(), 1u) << fresh.m_log;
        EXPECT_NE(report.failed[0].find(c.reason), std::string::npos) << report.failed[0];
    }
}

namespace {

// The engine stand-in beside the installation, and the pack the packing step builds from the
// tree's packed folder (whose loose files it then removes).
void installEngineAndPack(const TempGameFolder& game)
{
    // The libraries are looked up in the SELKA_GAME_DIR folder beside the test program and copied
    // into the game folder under their host names.
    const fs::path programFolder = fs::path(platform::executablePath()).parent_path();
    for (const char* library : {"GrallicGXExecutive.dll", "GrallicFileStorage.dll"}) {
        const std::string name = platform::hostProgramName(library);
        fs::copy_file(programFolder / SELKA_GAME_DIR / name, game.file(name));
    }
    // Uses the shared patch state; the ASSERTs end only this helper.
    ASSERT_TRUE(EnsurePackingEngine(patchState()));
    // Relative paths resolve against the current folder, which is the game folder.
    ASSERT_TRUE(PackFolder("Data\\3DData\\trees.pak", "Data\\3DData\\trees"));
    // Removes the loose folder, as the packing step does after building the pack.
    fs::remove_all(game.file("Data/3DData/trees"));
}

// Maps entry name to content. If the pack will not open, it records a failure and returns an empty
// map, so any comparison with it fails.
std::map<std::string, std::string> packContents(const std::string& path)
{
    std::map<std::string, std::string> contents;
    grallic_pack::Reader reader;
    if (!reader.open(path)) {
        ADD_FAILURE() << path << ": " << reader.error();
        return contents;
    }
    for (const grallic_pack::Entry& entry : reader.entries()) {
        std::string data;
        EXPECT_TRUE(reader.readContent(entry, data)) << reader.error();
        contents[entry.name] = data;
    }
    return contents;
}

} // namespace

TEST_F(RepairFixture, ADamagedOrMissingPackIsRebuiltThroughTheEngineFromItsFiles)
{
    serve();
    // Clears patch state that an earlier test may have left, before the engine is loaded.
    resetPatchState();
    installEngineAndPack(m_game);
    std::map<std::string, std::string> expected;
    for (const auto& [name, data] : m_tree) {
        // Pack entries are named relative to the packed folder, so "Data\\3DData\\trees\\t0.dds"
        // is expected as "t0.dds".
        if (name.rfind("Data\\3DData\\trees\\", 0) == 0)
            expected[name.substr(name.rfind('\\') + 1)] = data;
    }
    const std::string pack = m_game.file("Data/3DData/trees.pak");
    ASSERT_EQ(packContents(pack), expected);

    // Applied one after another; each starts from the pack the previous repair rebuilt.
    const std::vector<std::pair<const char*, Damage>> damages = {
        {"deleted", [](const TempGameFolder& g) { fs::remove(g.file("Data/3DData/trees.pak")); }},
        {"cut short",
         [](const TempGameFolder& g) { fs::resize_file(g.file("Data/3DData/trees.pak"), 1000); }},
        {"replaced by an empty folder",
         [](const TempGameFolder& g) {
             fs::remove(g.file("Data/3DData/trees.pak"));
             // A folder now stands where the pack file was and must be removed for the rebuild.
             fs::create_directory(g.file("Data/3DData/trees.pak"));
         }},
    };
    for (const auto& [what, damage] : damages) {
        damage(m_game);
        RepairRequest request;
        // Packs are requested by the folder they are built from, not by file indices.
        request.packs = {"Data\\3DData\\trees"};
        RepairReport report;
        EXPECT_TRUE(repair(request, report)) << what << "\n" << m_log;
        EXPECT_EQ(report.restored, std::vector<std::string>{"Data\\3DData\\trees.pak"}) << what;
        EXPECT_EQ(packContents(pack), expected) << what;
        // The loose files went into the pack only, as after packing.
        EXPECT_FALSE(fs::exists(m_game.file("Data/3DData/trees"))) << what;
    }
    // Releases the engine loaded by EnsurePackingEngine, since the patch state is shared.
    ReleaseEngine(patchState());
}

TEST(FetchManifest, OnlyTheInstalledLevelsManifestCountsAndOnASignedHostOnlyWithItsSignature)
{
    TempGameFolder host;
    const std::string key = host.file("publisher.pem");
    // Needs the openssl command on the path; it writes an Ed25519 private key.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out '" + key + "' 2>/dev/null").c_str()), 0);
    std::string publicKey, reason;
    ASSERT_TRUE(PublicKeyOfPrivateKeyFile(key, publicKey, reason)) << reason;
    // A minimal valid manifest, with one archive and one file, for a given level.
    auto manifestText = [](const std::string& level) {
        Manifest manifest;
        manifest.level = level;
        manifest.archives.push_back({"base-000100000001.zip", 100});
        ManifestFile file;
        file.gameName = "a.txt";
        file.size = 1;
        file.archive = 0;
        file.compressedSize = 1;
        manifest.files.push_back(file);
        return patch::WriteManifest(manifest);
    };
    // What the host serves as "pc/Selka/<level>.manifest", and the signature beside it.
    auto publish = [&](const std::string& level, const std::string& text, const std::string& signedAs) {
        host.write("pc/Selka/" + level + ".manifest", text);
        std::string line, why;
        if (!signedAs.empty()) {
            // The signature covers the text's SHA-256 together with the path, so a copy served
            // under another name fails.
            EXPECT_TRUE(SignPatchContent(key, signedAs, Sha256Of(text), line, why)) << why;
            host.write("pc/Selka/" + level + ".manifest.sig", line + "\n");
        }
    };
    const std::string good = manifestText("000100000002");
    publish("000100000002", good, "pc/Selka/000100000002.manifest");
    // Level one's genuine manifest and signature served as level three's.
    publish("000100000001", manifestText("000100000001"), "pc/Selka/000100000001.manifest");
    // Level three serves level one's text and a copy of level one's signature, which was made for
    // level one's path.
    publish("000100000003", manifestText("000100000001"), "");
    host.write("pc/Selka/000100000003.manifest.sig", host.read("pc/Selka/000100000001.manifest.sig"));
    // Signed for its place, but describing another level.
    publish("000100000004", manifestText("000100000001"), "pc/Selka/000100000004.manifest");
    publish("000100000005", "not a manifest\n", "pc/Selka/000100000005.manifest");
    publish("000100000006", good, "");
    // A manifest's text with a million more bytes than any manifest may have.
    publish("000100000007", good + std::string(patch::kManifestMaxBytes + (1 << 20) - good.size(), '#'), "");
    NginxServer server(host.path());
    ASSERT_TRUE(server.running()) << server.errorLog();

    struct Case
    {
        const char* what;
        const char* level;
        bool isSigned;
        const char* problem; // empty: read
    };
    const std::vector<Case> cases = {
        {"a manifest on a host that is not signed", "000100000002", false, ""},
        {"a signed manifest", "000100000002", true, ""},
        {"another level's manifest and signature under this name", "000100000003", true,
         "signature is refused"},
        {"a manifest of another level", "000100000004", true, "describes level 000100000001"},
        {"a manifest of another level on a host that is not signed", "000100000004", false,
         "describes level"},
        {"an unreadable manifest", "000100000005", true, "cannot be read"},
        {"a manifest without its signature", "000100000006", true, "signature is refused"},
        {"no manifest", "000100000009", false, "404"},
        {"a manifest over its cap", "000100000007", false,
         "the manifest is refused: the reply is larger than 33554432 bytes"},
    };
    for (const Case& c : cases) {
        HttpRequest like;
        like.caFile = testCaFile();
        PatchHostPolicy policy;
        if (c.isSigned)
            policy.publicKey = publicKey;
        Manifest manifest;
        // A sentinel to show that a refused fetch leaves the output manifest unchanged.
        manifest.level = "untouched";
        std::string problem;
        const bool ok =
            patch::FetchManifest(like, server.url("/pc/Selka/"), c.level, policy, manifest, problem);
        // A fetch must succeed exactly in the cases that list no problem.
        EXPECT_EQ(ok, std::string(c.problem).empty()) << c.what << ": " << problem;
        if (ok) {
            EXPECT_EQ(manifest.level, c.level) << c.what;
            EXPECT_EQ(manifest.files.size(), 1u) << c.what;
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
            EXPECT_EQ(manifest.level, "untouched") << c.what;
        }
    }
}

TEST(RepairMayWrite, LeavesTheLaunchersOwnFilesAlone)
{
    // Matching ignores case and uses the whole path: Tolvane.exe at the top is refused while
    // bin\\Tolvane.exe is allowed, and system\\other.cfg is allowed beside the refused
    // setting.cfg.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"SelkaVerInfo.ver", false},     {"selkaverinfo.VER", false},  {"system\\setting.cfg", false},
        {"System\\Launcher.sav", false}, {"Tolvane.exe", false},       {"Hastor.exe", false},
        {"Tolvane.new", false},          {"Data\\maps\\m1.txt", true}, {"system\\other.cfg", true},
        {"bin\\Tolvane.exe", true},
    };
    for (const auto& [name, writable] : cases)
        EXPECT_EQ(patch::RepairMayWrite(name), writable) << name;
}

TEST(FetchManifest, AStopEndsTheFetchOfASlowManifestOrSignatureAtOnce)
{
    struct Case
    {
        const char* what;
        const char* slowPart; // nginx config: what the host serves slowly
        bool isSigned;
    };
    const std::vector<Case> cases = {
        {"the manifest comes at 8 KB/s", "location ~ \\.manifest$ { limit_rate 8k; }", false},
        {"its signature comes a byte a second", "location ~ \\.sig$ { limit_rate 1; }", true},
    };
    for (const Case& c : cases) {
        TempGameFolder host;
        // About fifty seconds of manifest at that rate; what it holds does not matter here.
        host.write("pc/Selka/000100000002.manifest", randomText(400 * 1024, 7, true));
        // Neither this signature nor the key below decides anything here; the test expects only
        // "stopped".
        host.write("pc/Selka/000100000002.manifest.sig", std::string(88, 'A') + "\n");
        NginxServer server(host.path(), "server", c.slowPart);
        ASSERT_TRUE(server.running()) << server.errorLog();
        HttpRequest like;
        like.caFile = testCaFile();
        PatchHostPolicy policy;
        if (c.isSigned)
            policy.publicKey = std::string(43, 'A') + "=";
        std::atomic<bool> stop{false};
        // Raises the stop flag 700 ms into the fetch.
        std::thread closer([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            stop = true;
        });
        Manifest manifest;
        std::string problem;
        const auto started = std::chrono::steady_clock::now();
        const bool ok = patch::FetchManifest(like, server.url("/pc/Selka/"), "000100000002", policy, manifest,
                                             problem, &stop);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Joined before the checks, so the thread never outlives the flag it writes.
        closer.join();
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(problem, "stopped") << c.what;
        // Did not wait for the host: the stop ends the request that is under way.
        EXPECT_LT(seconds, 15.0) << c.what;
    }
}

TEST_F(RepairFixture, ACheckRemovesTheStagingFolderAKilledRepairLeftEvenWithNothingToRepair)
{
    // A repair killed during its final flush: its staging folder, with its marker, outlives it
    // (moved away from the name the object would remove, as a killed process never removes it).
    {
        // Made inside the game folder, as a repair makes it.
        const extract::StagingFolder staging(m_game.path());
        ASSERT_TRUE(staging.ok());
        // The staging folder now holds content, like a run cut short mid-fetch.
        m_game.write(fs::path(staging.path()).filename().string() + "/archive0", "fetched bytes");
        // The new name carries the staging prefix, but the object's destructor no longer finds
        // anything to remove.
        fs::rename(staging.path(), m_game.file(".SelkaPatch-1234-0"));
    }
    // A folder of that name a patch installed is the player's and stays.
    m_game.write(".SelkaPatch-99-0/staging-folder", "Selka staging folder 1:2\n");
    m_game.write(".SelkaPatch-99-0/data.bin", "installed");
    // RunRepair fetches the manifest named after the level from this folder.
    m_host.write("pc/Selka/" + m_manifest.level + ".manifest", patch::WriteManifest(m_manifest));
    serve();

    patch::RepairRunOptions options;
    options.gameFolder = m_game.path();
    options.patchFolderUrl = m_server->url("/pc/Selka/");
    options.level = m_manifest.level;
    options.connection.caFile = testCaFile();
    options.quick = true;
    options.log = [this](const char* text) { m_log += text; };
    patch::RepairRunReport report;
    ASSERT_TRUE(patch::RunRepair(options, report)) << report.problem << "\n" << m_log;
    // Nothing was damaged, so the cleanup alone is under test.
    EXPECT_TRUE(report.damaged.empty()) << m_log;
    // Removal must happen even on a run that repairs nothing.
    EXPECT_FALSE(fs::exists(m_game.file(".SelkaPatch-1234-0"))) << "a staging folder stays for good";
    EXPECT_EQ(m_game.read(".SelkaPatch-99-0/data.bin"), "installed");
}
