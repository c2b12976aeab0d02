// Extraction checks that hold on every platform: archives whose entries share data are refused
// before anything is written, and our own leftover staging folders (named by the folder's
// identity on this machine) are told apart from folders a patch installs.
#include "patch/extract/ExtractPatch.h"
#include "platform/FileSystem.h"
#include "tests/patch/extract/GameFolderTest.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

using Staging = GameFolderTest;

TEST_F(Staging, EntriesThatShareDataAreRefusedBeforeAnythingIsWritten)
{
    // Three directory records of one archive all pointing at the first entry's data.
    ZipBuilder zip;
    zip.file("a.bin", std::string(1 << 20, '\0')).file("b.bin", std::string(1 << 20, '\0'));
    zip.file("c.bin", std::string(1 << 20, '\0'));
    std::string bytes = zip.build();
    for (const char* name : {"b.bin", "c.bin"}) {
        const size_t central = bytes.rfind(name) - 46;
        for (int i = 0; i < 4; ++i)
            bytes[central + 42 + i] = 0; // local header offset
    }
    std::ofstream(archive(), std::ios::binary) << bytes;
    const ExtractOutcome run = extractQuietly(archive(), m_game);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.reason.find("share data"), std::string::npos) << run.reason;
    EXPECT_TRUE(tree().empty());
}

TEST_F(Staging, OnlyOurOwnLeftoverStagingFoldersAreRemoved)
{
    // A folder a patch installed, even with a marker copied from another machine, stays.
    ZipBuilder()
        .file(".SelkaPatch-1-0/readme.txt", "installed by a patch")
        .file(".SelkaPatch-1-0/staging-folder", "Selka staging folder 2049:1234\n")
        .writeTo(archive());
    ASSERT_TRUE(extractQuietly(archive(), m_game).ok);
    // A leftover of a killed extraction on this machine.
    fs::create_directories(game(".SelkaPatch-2-0"));
    write(".SelkaPatch-2-0/7", "half an entry");
    write(".SelkaPatch-2-0/staging-folder",
          "Selka staging folder " + platform::fileIdentity(game(".SelkaPatch-2-0")) + "\n");

    ZipBuilder().file("next.txt", "next").writeTo(archive());
    const ExtractOutcome run = extractQuietly(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    EXPECT_EQ(tree(), (std::vector<std::string>{".SelkaPatch-1-0/", ".SelkaPatch-1-0/readme.txt",
                                                ".SelkaPatch-1-0/staging-folder", "next.txt"}));
}
