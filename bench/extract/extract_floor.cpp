// The floor of an extraction: reads every file of a folder into memory, then writes the same
// files into an empty folder from there, on as many threads as the machine gives the process
// (up to the extraction's own limit), the folders made first, and with the same final flush as
// the extraction (--no-flush: without it). Nothing is inflated and no archive is read: what is
// left is what the file system costs. Prints the seconds of the writing part.
//
//     extract_floor SOURCE_FOLDER TARGET_FOLDER [--no-flush]
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: extract_floor SOURCE_FOLDER TARGET_FOLDER [--no-flush]\n");
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path target = argv[2];
    const bool flush = !(argc > 3 && std::strcmp(argv[3], "--no-flush") == 0);

    struct File
    {
        std::string relative;
        std::string data;
    };
    std::vector<File> files;
    std::set<std::string> folders;
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        if (!item.is_regular_file())
            continue;
        const std::string relative = fs::relative(item.path(), source).string();
        std::ifstream in(item.path(), std::ios::binary);
        files.push_back({relative, std::string(std::istreambuf_iterator<char>(in), {})});
        folders.insert(fs::path(relative).parent_path().string());
    }

    const auto start = std::chrono::steady_clock::now();
    for (const std::string& folder : folders)
        fs::create_directories(target / folder);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const unsigned workers = std::min(16u, std::max(1u, platform::availableCores()));
    std::vector<std::thread> threads;
    std::vector<std::string> written(files.size());
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++) {
                const std::string path = (target / files[i].relative).string();
                std::FILE* out = std::fopen(path.c_str(), "wb");
                if (!out ||
                    std::fwrite(files[i].data.data(), 1, files[i].data.size(), out) != files[i].data.size())
                    failed = true;
                if (out && std::fclose(out) != 0)
                    failed = true;
                written[i] = path;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    if (flush && !platform::flushToDisk(written))
        failed = true;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (failed) {
        std::fprintf(stderr, "extract_floor: a file could not be written\n");
        return 1;
    }
    std::printf("%.6f\n", seconds.count());
    return 0;
}
