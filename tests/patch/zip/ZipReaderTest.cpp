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

// A sink that appends what an extraction hands it to `got`.
ZipReader::Sink appendTo(std::string& got)
{
    return [&got](const unsigned char* block, size_t size) {
        got.append(reinterpret_cast<const char*>(block), size);
        return true;
    };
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
        const bool ok = zip.extract(zip.entries()[0], source, appendTo(got), error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_TRUE(got == data) << c.what;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

namespace {
uint16_t le16At(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
}
} // namespace

// Entry data fetched on its own, away from its archive (as a repair fetches it with a range
// request), is copied or inflated and checked as extract() checks a whole archive's entry.
TEST(ZipReaderEntryData, FetchedBytesAloneGiveTheEntryWithTheArchivesChecks)
{
    constexpr size_t kBound = static_cast<size_t>(ZipReader::kWholeEntryLimit);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"small.txt", patterned(5000)},
        {"stored.bin", patterned(3000)},
        {"streamed.bin", patterned(kBound + 4096)},
        {"empty.txt", ""},
    };
    ZipBuilder builder;
    for (const auto& [name, data] : files)
        builder.file(name, data, name != "stored.bin");
    const std::string archive = builder.build();
    TempGameFolder folder;
    const std::string archivePath = folder.file("level.zip");
    std::ofstream(archivePath, std::ios::binary | std::ios::trunc) << archive;
    ZipReader zip;
    ASSERT_TRUE(zip.open(archivePath));
    ASSERT_EQ(zip.entries().size(), files.size());

    enum class Damage
    {
        None,
        WrongCrc,
        DeclaredLonger,
        DeclaredShorter,
        CutShort,
        FlippedByte,
        UnknownMethod,
        StoredTakenForDeflated,
    };
    struct Case
    {
        const char* what;
        size_t entry;
        Damage damage;
        std::string error; // empty: the entry's data byte for byte
    };
    const std::vector<Case> cases = {
        {"a deflated entry inflated whole", 0, Damage::None, ""},
        {"a stored entry", 1, Damage::None, ""},
        {"a deflated entry streamed", 2, Damage::None, ""},
        {"an empty entry", 3, Damage::None, ""},
        {"a wrong CRC-32", 0, Damage::WrongCrc, "CRC-32 mismatch"},
        {"a wrong CRC-32, streamed", 2, Damage::WrongCrc, "CRC-32 mismatch"},
        {"a wrong CRC-32, stored", 1, Damage::WrongCrc, "CRC-32 mismatch"},
        {"more data than declared", 0, Damage::DeclaredShorter, "size mismatch"},
        {"less data than declared", 1, Damage::DeclaredLonger, "size mismatch"},
        {"less data than declared, streamed", 2, Damage::DeclaredLonger, "size mismatch"},
        {"fetched bytes cut short", 2, Damage::CutShort, "archive ends inside an entry"},
        {"fetched bytes cut short, whole", 0, Damage::CutShort, "archive ends inside an entry"},
        {"a flipped byte in stored data", 1, Damage::FlippedByte, "CRC-32 mismatch"},
        {"an unknown method", 0, Damage::UnknownMethod, "unsupported compression method 12"},
        {"stored data taken for deflated", 1, Damage::StoredTakenForDeflated, "damaged compressed data"},
    };
    for (const Case& c : cases) {
        ZipEntry entry = zip.entries()[c.entry];
        const size_t local = static_cast<size_t>(entry.localHeaderOffset);
        const size_t dataOffset = local + 30 + le16At(archive, local + 26) + le16At(archive, local + 28);
        std::string data = archive.substr(dataOffset, static_cast<size_t>(entry.compressedSize));
        switch (c.damage) {
        case Damage::None:
            break;
        case Damage::WrongCrc:
            entry.crc32 ^= 1;
            break;
        case Damage::DeclaredLonger:
            entry.uncompressedSize += 1;
            break;
        case Damage::DeclaredShorter:
            entry.uncompressedSize -= 1;
            break;
        case Damage::CutShort:
            data.resize(data.size() - 1);
            break;
        case Damage::FlippedByte:
            data[data.size() / 2] ^= 0x20;
            break;
        case Damage::UnknownMethod:
            entry.method = 12;
            break;
        case Damage::StoredTakenForDeflated:
            entry.method = 8;
            break;
        }
        // The fetched bytes lie at some offset of a file of their own, between bytes of other
        // entries; nothing of the archive around them is there.
        const std::string before(777, 'x');
        const std::string fetchedPath = folder.file("fetched");
        std::ofstream(fetchedPath, std::ios::binary | std::ios::trunc) << before << data;
        ZipSource source(fetchedPath);
        ASSERT_TRUE(source.isOpen());
        std::string got, error;
        const bool ok = ZipReader::extractData(entry, source, before.size(), appendTo(got), error);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.what << ": " << error;
            EXPECT_TRUE(got == files[c.entry].second) << c.what;
        } else {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}
