#include "tests/support/TempGameFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

TempGameFolder::TempGameFolder()
{
    std::string pattern = (fs::temp_directory_path() / "selka-game-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    m_previous = fs::current_path().string();
    fs::current_path(m_path);
}

TempGameFolder::~TempGameFolder()
{
    std::error_code ec;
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
