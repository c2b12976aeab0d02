// Deflated entries on both sides of the size up to which they are inflated whole: each one is
// checked the same way, whether it is inflated in one piece or streamed.
#include "patch/zip/ZipReader.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {
// Compressible data that is not one long run: a few random words repeated with variations.
std::string patterned(size_t size)
{
    std::mt19937 random(static_cast<unsigned>(size));
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i % 251) < 200 ? 'a' + (i % 7) : random() & 0xff);
    return data;
}

void putLe32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}
} // namespace

TEST(ZipReaderWholeEntries, AreCheckedAsStreamedOnesAtTheBound)
{
    constexpr size_t kBound = static_cast<size_t>(ZipReader::kWholeEntryLimit);
    enum class Damage
    {
        None,
        WrongCrc,
        BrokenStream,
        DeclaredOneShort,
        DeclaredOneLong,
        DeclaredHalf
    };
    struct Case
    {
        std::string what;
        size_t size;
        Damage damage;
        std::string error; // empty: extracted byte for byte
    };
    const std::vector<Case> cases = {
        {"at the bound", kBound, Damage::None, ""},
        {"one byte over", kBound + 1, Damage::None, ""},
        {"small", 1000, Damage::None, ""},
        {"wrong CRC at the bound", kBound, Damage::WrongCrc, "CRC-32 mismatch"},
        {"wrong CRC one byte over", kBound + 1, Damage::WrongCrc, "CRC-32 mismatch"},
        {"broken stream at the bound", kBound, Damage::BrokenStream, "damaged compressed data"},
        {"broken stream one byte over", kBound + 1, Damage::BrokenStream, "damaged compressed data"},
        // Declared one byte short of the data: at the bound, and at one byte over (so declared
        // at the bound, taking the whole-entry path with more data than announced).
        {"longer than declared at the bound", kBound, Damage::DeclaredOneShort, "size mismatch"},
        {"longer than declared one byte over", kBound + 1, Damage::DeclaredOneShort, "size mismatch"},
        // Far more data than announced, as a decompression bomb would have.
        {"twice the declared size, declared at half the bound", kBound, Damage::DeclaredHalf,
         "size mismatch"},
        {"twice the declared size, declared at the bound", 2 * kBound, Damage::DeclaredHalf, "size mismatch"},
        {"shorter than declared, declared at the bound", kBound - 1, Damage::DeclaredOneLong,
         "size mismatch"},
        {"shorter than declared, declared one byte over", kBound, Damage::DeclaredOneLong, "size mismatch"},
    };
    TempGameFolder folder;
    for (const Case& c : cases) {
        const std::string data = patterned(c.size);
        ZipBuilderEntry entry;
        entry.name = "entry.bin";
        entry.data = data;
        entry.wrongCrc = c.damage == Damage::WrongCrc;
        std::string bytes = ZipBuilder().add(entry).build();
        const size_t local = bytes.find("entry.bin") - 30;
        const size_t central = bytes.rfind("entry.bin") - 46;
        if (c.damage == Damage::BrokenStream)
            bytes[local + 30 + 9] = 0x07; // a final block of the reserved type 3
        if (c.damage == Damage::DeclaredOneShort || c.damage == Damage::DeclaredOneLong ||
            c.damage == Damage::DeclaredHalf) {
            const size_t declared = c.damage == Damage::DeclaredOneShort  ? c.size - 1
                                    : c.damage == Damage::DeclaredOneLong ? c.size + 1
                                                                          : c.size / 2;
            putLe32(bytes, local + 22, static_cast<uint32_t>(declared));
            putLe32(bytes, central + 24, static_cast<uint32_t>(declared));
        }
        const std::string path = folder.file("case.zip");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        ZipReader zip;
        ASSERT_TRUE(zip.open(path)) << c.what;
        ASSERT_EQ(zip.entries().size(), 1u) << c.what;
        ZipSource source(zip);
        std::string got;
        std::string error;
        const bool ok = zip.extract(
            zip.entries()[0], source,
            [&got](const unsigned char* block, size_t size) {
                got.append(reinterpret_cast<const char*>(block), size);
                return true;
            },
            error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_TRUE(got == data) << c.what;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}
