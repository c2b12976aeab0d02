/*
 * Keeps one temporary folder per fuzz process, created on the first call to scratch(), which every
 * function here goes through. At process exit the static instance restores the earlier current
 * folder, then removes the scratch folder and all its contents.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzz {

namespace {

struct Scratch
{
    std::string path;
    std::string previous;

    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/selka-fuzz.XXXXXX";
        // mkdtemp replaces the six X's in place, so pattern then holds the created folder's name.
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
        // Recorded before any enterScratchFolder call, so the destructor restores the folder that
        // was current at first use.
        previous = std::filesystem::current_path().string();
    }
    ~Scratch()
    {
        // The error_code overloads keep failures quiet instead of throwing during static
        // destruction.
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
        std::filesystem::remove_all(path, ignored);
    }
};

Scratch& scratch()
{
    static Scratch instance;
    return instance;
}

} // namespace

const std::string& scratchFolder()
{
    return scratch().path;
}

void enterScratchFolder()
{
    std::filesystem::current_path(scratch().path);
}

void clearScratchFolder()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch().path, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string file = scratch().path + "/" + name;
    // Truncating keeps a shorter input from leaving bytes of the previous, longer one.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

} // namespace fuzz
