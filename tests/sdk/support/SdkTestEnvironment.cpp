/*
 * Creates a unique temporary root, points HOME and the XDG variables into it, and makes its game
 * folder the working folder; the destructor leaves that folder and deletes the whole tree.
 */
#include "tests/sdk/support/SdkTestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

SdkTestEnvironment::SdkTestEnvironment()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sdk-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, so `pattern` then holds the created path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_root = pattern;
    for (const char* sub : {"home/Documents", "config", "data", "cache", "runtime", "game"})
        std::filesystem::create_directories(m_root + "/" + sub);
    // Owner-only access (0700), as the XDG base directory rules require of the runtime folder.
    std::filesystem::permissions(m_root + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("HOME", (m_root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_root + "/runtime").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", documentsFolder().c_str(), 1);
    if (::chdir(gameFolder().c_str()) != 0)
        throw std::runtime_error("cannot enter the game folder");
}

SdkTestEnvironment::~SdkTestEnvironment()
{
    // Leaves the folder before deleting it; if chdir fails, the tree is kept.
    if (::chdir("/") == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
}
