/*
 * Creates a uniquely named folder under the given parent, or under the system temporary folder,
 * and makes it the process's current folder. On destruction it returns to the previous current
 * folder and deletes the new one with its contents. file() joins names onto the folder path for
 * write(), read() and exists().
 */
#include "tests/support/TempGameFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempGameFolder::TempGameFolder(const std::string& parent)
{
    // create_directory() is false for a folder that exists already, so the one made is ours
    // alone even when test programs run side by side.
    std::random_device seed;
    // Two 32-bit draws fill the 64-bit seed, making equal names from processes started together
    // unlikely.
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    const fs::path temp = parent.empty() ? fs::temp_directory_path() : fs::path(parent);
    for (int attempt = 0; m_path.empty(); ++attempt) {
        // After 100 names that already exist or cannot be made, construction throws.
        if (attempt == 100)
            throw std::runtime_error("cannot create a temporary game folder in " + temp.string());
        const fs::path candidate = temp / ("selka-game-" + std::to_string(random() % 1000000000000ull));
        std::error_code ec;
        if (fs::create_directory(candidate, ec))
            m_path = candidate.string();
    }
    m_previous = fs::current_path().string();
    fs::current_path(m_path);
}

TempGameFolder::~TempGameFolder()
{
    std::error_code ec;
    // The folder is left before it is deleted; error codes keep a failure from throwing out of the
    // destructor.
    fs::current_path(m_previous, ec);
    fs::remove_all(m_path, ec);
}

std::string TempGameFolder::file(const std::string& name) const
{
    return m_path + "/" + name;
}

void TempGameFolder::write(const std::string& name, const std::string& content) const
{
    const fs::path target = file(name);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempGameFolder::read(const std::string& name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool TempGameFolder::exists(const std::string& name) const
{
    return fs::exists(file(name));
}
