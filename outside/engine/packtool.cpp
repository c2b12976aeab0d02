// Lists or extracts a stand-in engine pack, so tests and people can see what the launcher packed.
//   packtool list PACK             one line per entry: size, stored size, method, name
//   packtool extract PACK FOLDER   writes every entry into FOLDER (checked against its CRC)

#include "outside/engine/PackFormat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: packtool list PACK\n       packtool extract PACK FOLDER\n");
    return 2;
}

int list(grallic_pack::Reader& reader)
{
    for (const grallic_pack::Entry& e : reader.entries()) {
        std::printf("%" PRIu64 "\t%" PRIu64 "\t%s\t%s\n", e.size, e.storedSize,
                    e.method == grallic_pack::Method::Deflated ? "deflated" : "stored", e.name.c_str());
    }
    return 0;
}

// Entry names are plain file names; anything that could leave the target folder is refused.
bool safeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

int extract(grallic_pack::Reader& reader, const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int failures = 0;
    for (const grallic_pack::Entry& e : reader.entries()) {
        if (!safeName(e.name)) {
            std::fprintf(stderr, "packtool: refusing entry name '%s'\n", e.name.c_str());
            ++failures;
            continue;
        }
        // Written in pieces under a temporary name: an entry that fails its check leaves nothing
        // under its own name, and memory stays small whatever size the pack declares.
        const std::string target = folder + "/" + e.name;
        const std::string partial = target + ".part";
        std::FILE* out = std::fopen(partial.c_str(), "wb");
        if (!out) {
            std::fprintf(stderr, "packtool: cannot write %s\n", target.c_str());
            ++failures;
            continue;
        }
        bool written = true;
        const bool read = reader.readContent(e, [&](const char* data, std::size_t size) {
            written = std::fwrite(data, 1, size, out) == size;
            return written;
        });
        written = std::fclose(out) == 0 && written;
        if (!read && written)
            std::fprintf(stderr, "packtool: %s\n", reader.error().c_str());
        else if (!written)
            std::fprintf(stderr, "packtool: cannot write %s\n", target.c_str());
        if (!read || !written || std::rename(partial.c_str(), target.c_str()) != 0) {
            std::remove(partial.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    grallic_pack::Reader reader;
    if (!reader.open(argv[2])) {
        std::fprintf(stderr, "packtool: %s: %s\n", argv[2], reader.error().c_str());
        return 1;
    }
    if (command == "list" && argc == 3)
        return list(reader);
    if (command == "extract" && argc == 4)
        return extract(reader, argv[3]);
    return usage();
}
