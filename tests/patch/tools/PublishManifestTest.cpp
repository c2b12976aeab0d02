// The manifests `patchtool publish` writes beside the level archives: every file of each level's
// tree, found byte for byte where the manifest says, in the newest archive that brings it.
#include "patch/download/PatchSignature.h"
#include "patch/manifest/Manifest.h"
#include "platform/ProgramNames.h"
#include "tests/patch/tools/ToolRun.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using patch::Manifest;
using patch::ManifestFile;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text(size_t size, char seed)
{
    // Appends numbered lines until at least size bytes, then cuts to exactly size; the seed keeps
    // each level's content different, such as text(20000, 'a') against text(30000, 'b').
    std::string out;
    for (size_t i = 0; out.size() < size; ++i)
        out += std::string("line ") + seed + std::to_string(i) + " of a table the game reads\n";
    out.resize(size);
    return out;
}

// The bytes of one entry as the manifest places them: read from the archive, inflated.
std::string entryBytes(const std::string& archive, const ManifestFile& file)
{
    // Reads compressedSize bytes from dataOffset; a read that runs past the file's end fails the
    // stream and gives "<past the end>".
    std::ifstream in(archive, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(file.dataOffset));
    std::string raw(file.compressedSize, '\0');
    in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
    if (!in)
        return "<past the end>";
    // Method 0 is stored: the bytes in the archive are the content.
    if (file.method == 0)
        return raw;
    z_stream z{};
    // Negative window bits select raw deflate with no zlib header or trailer, the form ZIP entries
    // use.
    inflateInit2(&z, -MAX_WBITS);
    std::string out(file.size, '\0');
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    // The stream must end and fill the buffer exactly: too short leaves avail_out above zero, and
    // too long fills it before the end, so either gives "<does not inflate>".
    return result == Z_STREAM_END && z.avail_out == 0 ? out : "<does not inflate>";
}

class PublishManifest : public ::testing::Test
{
protected:
    // Three trees. sys\base.cfg never changes; sys\flip.cfg changes and changes back; the
    // launcher, the self-update helper and a pack are in every tree.
    void SetUp() override
    {
        put(1, "Data\\3DData\\Char\\hero.mdl", text(20000, 'a'));
        put(1, "Data\\3DData\\Char.pak", "a pack the player's packing rewrites");
        put(1, "data\\interface\\2dimage\\image\\a.bmp", randomBytes(3000, 1));
        put(1, "sys\\base.cfg", "never changed");
        put(1, "sys\\flip.cfg", "first");
        put(1, platform::hostProgramName("Tolvane.exe"), "launcher");
        put(1, platform::hostProgramName("Hastor.exe"), "helper");
        // Level 2 starts as a copy of level 1 and changes only what follows; level 3 is built the
        // same way from level 2.
        copy(2, 1);
        put(2, "Data\\3DData\\Char\\hero.mdl", text(30000, 'b'));
        put(2, "Sound\\bgm.ogg", randomBytes(300000, 2));
        put(2, "sys\\flip.cfg", "second");
        put(2, platform::hostProgramName("Tolvane.exe"), "launcher 2");
        copy(3, 2);
        // flip.cfg returns to its level-1 content, yet it still changes between levels 2 and 3.
        put(3, "sys\\flip.cfg", "first");
        put(3, "Data\\3DData\\Char\\Sub\\deep.mdl", text(5000, 'c'));
        put(3, "Data\\3DData\\loose.txt", "lies in no pack");
        std::ofstream(m_dir.file("levels.txt")) << "202612160001 t1\n202612160002 t2\n202612160003 t3\n";
    }

    void put(int level, std::string name, const std::string& content)
    {
        // Names are given as the manifest writes them, with backslashes, and turned into slashes
        // for the disk.
        std::replace(name.begin(), name.end(), '\\', '/');
        m_dir.write("t" + std::to_string(level) + "/" + name, content);
    }
    void copy(int level, int from)
    {
        fs::copy(m_dir.file("t" + std::to_string(from)), m_dir.file("t" + std::to_string(level)),
                 fs::copy_options::recursive);
    }

    ToolRun publish(std::vector<std::string> options = {})
    {
        std::vector<std::string> args = {"publish", m_dir.file("levels.txt"), "-o", m_dir.file("www")};
        args.insert(args.end(), options.begin(), options.end());
        return runTool(args);
    }

    // Every host file these tests read lies under the "jscs" channel folder.
    std::string hostFile(const std::string& name) const { return m_dir.file("www/pc/jscs/" + name); }

    Manifest manifest(const std::string& level) const
    {
        Manifest m;
        std::string error;
        // A parse failure is recorded but not fatal; the manifest then comes back as far as it was
        // filled.
        EXPECT_TRUE(patch::ReadManifest(readFile(hostFile(level + ".manifest")), m, error)) << error;
        return m;
    }

    // Every file of the manifest against the tree it describes and the archive it names.
    void expectDescribesTree(const Manifest& m, int level)
    {
        // Size and SHA-256 are compared with the tree for every file; the archive bytes and CRC-32
        // only for files whose archive index is zero or more.
        for (const ManifestFile& file : m.files) {
            SCOPED_TRACE(m.level + " " + file.gameName);
            std::string name = file.gameName;
            std::replace(name.begin(), name.end(), '\\', '/');
            const std::string content = m_dir.read("t" + std::to_string(level) + "/" + name);
            EXPECT_EQ(file.size, content.size());
            EXPECT_EQ(std::string(file.sha256.begin(), file.sha256.end()), Sha256Of(content));
            if (file.archive >= 0) {
                EXPECT_EQ(entryBytes(hostFile(m.archives[file.archive].name), file), content);
                EXPECT_EQ(file.crc32, crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                            static_cast<uInt>(content.size())));
            }
        }
    }

    // Where each file's bytes come from: the archive's name, or "" for none.
    static std::map<std::string, std::string> sources(const Manifest& m)
    {
        std::map<std::string, std::string> out;
        for (const ManifestFile& file : m.files)
            out[file.gameName] = file.archive < 0 ? "" : m.archives[file.archive].name;
        return out;
    }

    TempGameFolder m_dir;
};

} // namespace

TEST_F(PublishManifest, EachLevelsFilesLieInTheNewestArchiveThatBringsThem)
{
    // --full-base adds the base archive, so every file of every level lies in some archive.
    const ToolRun run = publish({"--full-base"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string base = "base-202612160001.zip";
    const std::string one = "202612160001.zip";
    const std::string two = "202612160002.zip";
    using Sources = std::map<std::string, std::string>;
    // Neither the launcher, the helper nor the pack: repair leaves them alone.
    const Sources first = {{"Data\\3DData\\Char\\hero.mdl", base},
                           {"data\\interface\\2dimage\\image\\a.bmp", base},
                           {"sys\\base.cfg", base},
                           {"sys\\flip.cfg", base}};
    // hero.mdl, bgm.ogg and flip.cfg change from level 1 to level 2, so their newest source is the
    // archive that leads from 202612160001.
    Sources second = first;
    second["Data\\3DData\\Char\\hero.mdl"] = one;
    second["Sound\\bgm.ogg"] = one;
    second["sys\\flip.cfg"] = one;
    Sources third = second;
    // flip.cfg's level-3 content equals level 1's, but it changed from level 2, so
    // 202612160002.zip is where it comes from now.
    third["sys\\flip.cfg"] = two;
    third["Data\\3DData\\Char\\Sub\\deep.mdl"] = two;
    third["Data\\3DData\\loose.txt"] = two;
    const std::vector<std::pair<const char*, Sources>> levels = {
        {"202612160001", first}, {"202612160002", second}, {"202612160003", third}};
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(levels[i].first);
        const Manifest m = manifest(levels[i].first);
        EXPECT_EQ(m.level, levels[i].first);
        EXPECT_EQ(sources(m), levels[i].second);
        expectDescribesTree(m, static_cast<int>(i) + 1);
        // Each archive's recorded size must equal its size on the host.
        for (const auto& archive : m.archives)
            EXPECT_EQ(archive.size, fs::file_size(hostFile(archive.name))) << archive.name;
    }
    // Seven files: hero.mdl, a.bmp, base.cfg, flip.cfg, bgm.ogg, deep.mdl and loose.txt; the
    // launcher, helper and pack are not counted.
    EXPECT_NE(run.output.find("manifest: " + hostFile("202612160003.manifest") +
                              " (7 files, 7 in published "
                              "archives)\n"),
              std::string::npos)
        << run.output;

    // The folder each loose file is packed into on the player's machine.
    std::map<std::string, std::string> packs;
    for (const ManifestFile& file : manifest("202612160003").files)
        packs[file.gameName] = file.packFolder;
    EXPECT_EQ(packs, (std::map<std::string, std::string>{
                         {"Data\\3DData\\Char\\hero.mdl", "Data\\3DData\\Char"},
                         {"Data\\3DData\\Char\\Sub\\deep.mdl", "Data\\3DData\\Char\\Sub"},
                         {"Data\\3DData\\loose.txt", ""},
                         {"Sound\\bgm.ogg", ""},
                         {"data\\interface\\2dimage\\image\\a.bmp", "data\\interface\\2dimage\\image"},
                         {"sys\\base.cfg", ""},
                         {"sys\\flip.cfg", ""}}));
}

TEST_F(PublishManifest, WithoutTheFullArchiveFilesNoLevelChangedLieInNoArchive)
{
    // Without --full-base, files that no level changed have no archive to come from.
    const ToolRun run = publish();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(hostFile("base-202612160001.zip")));
    const Manifest first = manifest("202612160001");
    // The first level has no earlier level, so its manifest names no archive at all.
    EXPECT_TRUE(first.archives.empty());
    for (const ManifestFile& file : first.files)
        EXPECT_EQ(file.archive, -1) << file.gameName;
    const Manifest third = manifest("202612160003");
    const auto from = sources(third);
    EXPECT_EQ(from.at("sys\\base.cfg"), "");
    EXPECT_EQ(from.at("data\\interface\\2dimage\\image\\a.bmp"), "");
    EXPECT_EQ(from.at("Data\\3DData\\Char\\hero.mdl"), "202612160001.zip");
    EXPECT_EQ(from.at("sys\\flip.cfg"), "202612160002.zip");
    // Files without an archive are still checked against the tree by size and SHA-256.
    expectDescribesTree(third, 3);
}

TEST_F(PublishManifest, ATreeWithANameNoGameFolderHoldsIsNotPublished)
{
    // Each bad name is tried alone: it is written into level 2's tree and removed after its run,
    // so the next run sees only its own.
    for (const char* name : {"sys/tab\there.cfg", "sys/colon:stream.cfg"}) {
        SCOPED_TRACE(name);
        m_dir.write(std::string("t2/") + name, "x");
        const ToolRun run =
            runCommand(quoted(PATCHTOOL_PATH) + " publish " + quoted(m_dir.file("levels.txt")) + " -o " +
                       quoted(m_dir.file("www")) + " 2>&1");
        // publish refuses before writing, quoting the reader's own refusal of a manifest line.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(
            run.output.find("patchtool: publish: the manifest of 202612160002 would be refused: manifest "
                            "line "),
            std::string::npos)
            << run.output;
        fs::remove(m_dir.file(std::string("t2/") + name));
    }
}

TEST_F(PublishManifest, ManifestsAreSignedForTheirPlaceOnTheHost)
{
    const std::string pem = m_dir.file("publisher.pem");
    ASSERT_EQ(runCommand("openssl genpkey -algorithm ed25519 -out " + quoted(pem)).exitCode, 0);
    // Two channels, so each level's manifest is signed once for each channel's path.
    const ToolRun run = publish({"--sign-key", pem, "--channel", "jscs", "--channel", "other"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t at = run.output.find("patchPublicKey=");
    ASSERT_NE(at, std::string::npos) << run.output;
    PatchPublicKey key;
    // The key follows "patchPublicKey=", 15 characters, up to the end of the line.
    ASSERT_TRUE(key.setBase64(run.output.substr(at + 15, run.output.find('\n', at) - at - 15)));
    for (const char* channel : {"jscs", "other"}) {
        for (const char* level : {"202612160001", "202612160002", "202612160003"}) {
            const std::string name = std::string("pc/") + channel + "/" + level + ".manifest";
            SCOPED_TRACE(name);
            const std::string digest = Sha256Of(readFile(m_dir.file("www/" + name)));
            const std::string signature = readFile(m_dir.file("www/" + name + ".sig"));
            std::string reason;
            // The name signed is the path on the host, so the same digest and signature are
            // checked against the exact place.
            EXPECT_TRUE(VerifyPatchSignature(key, name, digest, signature, reason)) << reason;
            // An older level's manifest served under this name is refused.
            const std::string older = std::string("pc/") + channel + "/202612160000.manifest";
            // Same bytes and signature, another level's path: refused, since the signature binds
            // the name as well.
            EXPECT_FALSE(VerifyPatchSignature(key, older, digest, signature, reason));
        }
    }
}

TEST_F(PublishManifest, VerifyPrintsEachDamagedFileAsAJsonLineAndRefusesAForeignManifest)
{
    const std::string pem = m_dir.file("publisher.pem");
    ASSERT_EQ(runCommand("openssl genpkey -algorithm ed25519 -out " + quoted(pem)).exitCode, 0);
    ToolRun run = publish({"--sign-key", pem});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const size_t at = run.output.find("patchPublicKey=");
    ASSERT_NE(at, std::string::npos) << run.output;
    const std::string key = run.output.substr(at + 15, run.output.find('\n', at) - at - 15);
    // The installed game is level 3's tree, and the version file tells verify which level is
    // installed.
    fs::copy(m_dir.file("t3"), m_dir.file("game"), fs::copy_options::recursive);
    m_dir.write("game/SelkaVerInfo.ver", "202612160003");
    const std::string manifestFile = hostFile("202612160003.manifest");
    auto verify = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"verify", m_dir.file("game"), manifestFile};
        args.insert(args.end(), options.begin(), options.end());
        return runTool(args);
    };

    run = verify({"--public-key", key});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // A prefix check on the summary line: the fields after "unrepairable" are not fixed.
    EXPECT_EQ(run.output.rfind("{\"summary\":{\"level\":\"202612160003\",\"installedLevel\":\"202612160003\","
                               "\"files\":7,\"checked\":7,\"damaged\":0,\"unrepairable\":0,",
                               0),
              0u)
        << run.output;

    // Four changes: base.cfg removed, bgm.ogg rewritten, flip.cfg replaced by a folder, and a file
    // the manifest does not list. Only the first three count as damage.
    fs::remove(m_dir.file("game/sys/base.cfg"));
    m_dir.write("game/Sound/bgm.ogg", randomBytes(300000, 3));
    fs::remove(m_dir.file("game/sys/flip.cfg"));
    fs::create_directories(m_dir.file("game/sys/flip.cfg"));
    m_dir.write("game/sys/saved.sav", "the player's own");
    // Three workers, yet the lines must come out in this order: sorted by name, the summary last.
    run = verify({"--public-key", key, "--workers", "3"});
    // Status 1 for damage found; signature and manifest errors below give 3.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    // Without a full archive, a file no level changed cannot be repaired.
    const std::string lines = "{\"file\":\"Sound\\\\bgm.ogg\",\"state\":\"different\",\"repairable\":true}\n"
                              "{\"file\":\"sys\\\\base.cfg\",\"state\":\"missing\",\"repairable\":false}\n"
                              "{\"file\":\"sys\\\\flip.cfg\",\"state\":\"notAFile\",\"repairable\":true}\n"
                              "{\"summary\":{\"level\":\"202612160003\",\"installedLevel\":\"202612160003\","
                              "\"files\":7,\"checked\":7,\"damaged\":3,\"unrepairable\":1,";
    EXPECT_EQ(run.output.rfind(lines, 0), 0u) << run.output;

    // Another level's manifest, signature and all, under this level's name; then a changed one.
    const std::string good = readFile(manifestFile);
    // Level 2's manifest and its own valid signature, put under level 3's name.
    fs::copy_file(hostFile("202612160002.manifest"), manifestFile, fs::copy_options::overwrite_existing);
    fs::copy_file(hostFile("202612160002.manifest.sig"), manifestFile + ".sig",
                  fs::copy_options::overwrite_existing);
    run = verify({"--public-key", key});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_EQ(run.output,
              "{\"error\":\"signature check failed: pc/jscs/202612160003.manifest (signature does not "
              "match)\"}\n");
    // Unsigned, the same manifest is taken: the check is the key's.
    EXPECT_EQ(verify({}).exitCode, 1);
    // One extra newline at the end makes the manifest unreadable: verify reports a manifest line
    // error with status 3, and it is run twice, once per check.
    m_dir.write("www/pc/jscs/202612160003.manifest", good + "\n");
    EXPECT_EQ(verify({}).output.rfind("{\"error\":\"manifest line", 0), 0u);
    EXPECT_EQ(verify({}).exitCode, 3);
    // A manifest file larger than any manifest may be is refused before it is read, as is a folder.
    m_dir.write("www/pc/jscs/202612160003.manifest", good + std::string(size_t(33) << 20, '#'));
    run = verify({});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.output.find("the manifest is refused: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("is larger than 33554432 bytes"), std::string::npos) << run.output;
    fs::remove(manifestFile);
    // A folder where the manifest file should be: verify cannot read it and stops with status 3.
    fs::create_directories(manifestFile);
    run = verify({});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output.rfind("{\"error\":\"cannot read ", 0), 0u) << run.output;
}
