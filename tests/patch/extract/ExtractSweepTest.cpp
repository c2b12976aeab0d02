// Archives written by the archivers publishers actually use (Info-ZIP zip, Python's zipfile) at
// every deflate level, with entry sizes on both sides of every power-of-two buffer boundary and
// data from all-zero to incompressible: every extracted byte must match the original.
#include "patch/extract/ExtractPatch.h"
#include "tests/patch/tools/ToolRun.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The data shapes game folders are full of.
std::string sample(const std::string& kind, size_t size, std::mt19937& random)
{
    std::string data(size, '\0');
    if (kind == "zeros")
        return data;
    if (kind == "text") {
        const std::string pattern = "item_id=1042,name=Iron Sword,price=350\r\n";
        for (size_t i = 0; i < size; ++i)
            data[i] = pattern[i % pattern.size()];
        return data;
    }
    // "random" fills everything; "padded" is a random head followed by zero padding.
    const size_t head = kind == "padded" ? size / 4 : size;
    for (size_t i = 0; i < head; ++i)
        data[i] = static_cast<char>(random() & 0xff);
    return data;
}

class ExtractionSweep : public ::testing::TestWithParam<std::tuple<std::string, int>>
{
protected:
    // Sizes 2^k - 1, 2^k and 2^k + 1 up to 2^18 (four times the 64 KiB buffers), and 0.
    static std::vector<size_t> sizes()
    {
        std::vector<size_t> out = {0};
        for (int k = 0; k <= 18; ++k) {
            for (long delta : {-1L, 0L, 1L}) {
                const size_t size = static_cast<size_t>((1L << k) + delta);
                if (size > out.back())
                    out.push_back(size);
            }
        }
        return out;
    }

    void SetUp() override
    {
        std::mt19937 random(20261216);
        fs::create_directories(m_folder.file("src"));
        for (const char* kind : {"zeros", "text", "random", "padded"}) {
            fs::create_directories(m_folder.file(std::string("src/") + kind));
            for (size_t size : sizes()) {
                const std::string name = std::string(kind) + "/" + std::to_string(size) + ".bin";
                std::ofstream(m_folder.file("src/" + name), std::ios::binary) << sample(kind, size, random);
                m_names.push_back(name);
            }
        }
    }

    // Extracts `archive` into a fresh folder and compares every file with its source.
    void extractAndCompare(const std::string& archive, const std::string& what)
    {
        const std::string out = m_folder.file("out");
        fs::remove_all(out);
        fs::create_directories(out);
        ExtractOptions options;
        options.log = [](const char*) {};
        std::string reason;
        options.failureReason = &reason;
        ASSERT_TRUE(ExtractPatch(archive, out, options)) << what << ": " << reason;
        for (const std::string& name : m_names) {
            const std::string original = readFile(m_folder.file("src/" + name));
            const std::string extracted = readFile(out + "/" + name);
            ASSERT_TRUE(original == extracted)
                << what << ": " << name << " differs (" << extracted.size() << " bytes extracted)";
            ++m_compared;
        }
    }

    TempGameFolder m_folder;
    std::vector<std::string> m_names;
    size_t m_compared = 0;
};

} // namespace

TEST_P(ExtractionSweep, ExtractsEveryEntryByteForByte)
{
    const auto [archiver, level] = GetParam();
    const std::string archive = m_folder.file("patch.zip");
    std::string command;
    if (archiver == "zip") {
        command = "cd " + quoted(m_folder.file("src")) + " && zip -q -r -X -" + std::to_string(level) + " " +
                  quoted(archive) + " .";
    } else {
        // Level 0 with deflate gives stored blocks inside a deflate stream, unlike zip -0.
        const std::string scriptFile = m_folder.file("write_zip.py");
        std::ofstream(scriptFile)
            << "import os, sys, zipfile\n"
               "src, archive, level = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
               "with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED, compresslevel=level) as z:\n"
               "    for folder, _, files in sorted(os.walk(src)):\n"
               "        for name in sorted(files):\n"
               "            path = os.path.join(folder, name)\n"
               "            z.write(path, os.path.relpath(path, src))\n";
        command = "python3 " + quoted(scriptFile) + " " + quoted(m_folder.file("src")) + " " +
                  quoted(archive) + " " + std::to_string(level);
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    extractAndCompare(archive, archiver + " level " + std::to_string(level));
    EXPECT_EQ(m_compared, m_names.size());
}

INSTANTIATE_TEST_SUITE_P(InfoZipAndPython, ExtractionSweep,
                         ::testing::Combine(::testing::Values(std::string("zip"), std::string("python")),
                                            ::testing::Range(0, 10)),
                         [](const ::testing::TestParamInfo<ExtractionSweep::ParamType>& info) {
                             return std::get<0>(info.param) + "_level" +
                                    std::to_string(std::get<1>(info.param));
                         });
