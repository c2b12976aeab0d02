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
        std::string data;
        if (!safeName(e.name)) {
            std::fprintf(stderr, "packtool: refusing entry name '%s'\n", e.name.c_str());
            ++failures;
            continue;
        }
        if (!reader.readContent(e, data)) {
            std::fprintf(stderr, "packtool: %s\n", reader.error().c_str());
            ++failures;
            continue;
        }
        const std::string target = folder + "/" + e.name;
        std::FILE* out = std::fopen(target.c_str(), "wb");
        if (!out || (!data.empty() && std::fwrite(data.data(), 1, data.size(), out) != data.size())) {
            std::fprintf(stderr, "packtool: cannot write %s\n", target.c_str());
            ++failures;
        }
        if (out && std::fclose(out) != 0)
            ++failures;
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
