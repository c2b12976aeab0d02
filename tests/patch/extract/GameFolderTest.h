// What the extraction tests share: a quiet extraction run that keeps only its outcome, and a
// game folder inside a temporary parent folder that also holds the archive.
#pragma once

#include "patch/extract/ExtractPatch.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

struct ExtractOutcome
{
    bool ok = false;
    std::string reason;
};

inline ExtractOutcome extractQuietly(const std::string& archive, const std::string& folder,
                                     unsigned workers = 0)
{
    ExtractOutcome run;
    ExtractOptions options;
    options.workers = workers;
    options.log = [](const char*) {};
    options.failureReason = &run.reason;
    run.ok = ExtractPatch(archive, folder, options);
    return run;
}

class GameFolderTest : public ::testing::Test
{
protected:
    GameFolderTest() : m_game(m_parent.path() + "/game") { std::filesystem::create_directories(m_game); }

    std::string archive() const { return m_parent.file("SelkaPatch.orp"); }
    std::string game(const std::string& name) const { return m_game + "/" + name; }
    std::string read(const std::string& name) const { return m_parent.read("game/" + name); }
    void write(const std::string& name, const std::string& data) const
    {
        m_parent.write("game/" + name, data);
    }

    // Everything below the game folder (or one of its folders), as relative paths with forward
    // slashes, folders ending in one.
    std::vector<std::string> tree(const std::string& under = std::string()) const
    {
        namespace fs = std::filesystem;
        std::vector<std::string> names;
        const std::string root = under.empty() ? m_game : game(under);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            names.push_back(fs::relative(entry.path(), root).generic_string() +
                            (entry.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    TempGameFolder m_parent;
    std::string m_game;
};
