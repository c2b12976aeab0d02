// The adapter's text conversions as one table: what the game's texts become under the locale they
// were written in, and copies that the game releases with free(). Built with AddressSanitizer, so
// a copy that free() cannot release, a short allocation or a read past the input fails the run.
#include "adapter/TextConversion.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// glibc's newlocale() keeps a copy of LOCPATH's folder list for every call and never frees it;
// that leak is the C library's, not the conversion's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}

namespace {

// A GBK locale generated for the test (nothing of the machine's locales changes): LOCPATH points
// the C library at it.
class GbkLocale
{
public:
    GbkLocale()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "gbk-locale-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_dir = pattern;
        const std::string command = "localedef -i zh_CN -f GBK " + m_dir + "/zh_CN.GBK >/dev/null 2>&1";
        const int ignored = std::system(command.c_str()); // warnings give a non-zero status
        (void)ignored;
    }
    ~GbkLocale()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    bool ready() const { return !m_dir.empty() && std::filesystem::exists(m_dir + "/zh_CN.GBK/LC_CTYPE"); }
    const std::string& path() const { return m_dir; }

private:
    std::string m_dir;
};

struct Case
{
    const char* name;
    const char* locale;
    const char* input; // null: a null pointer from the game
    std::string utf8;
};

TEST(TextConversion, GameTextsBecomeUtf8CopiesTheGameFrees)
{
    GbkLocale gbk;
    ASSERT_TRUE(gbk.ready()) << "localedef could not build zh_CN.GBK (package locales)";
    const std::vector<Case> cases = {
        {"ASCII", "C.UTF-8", "Selka Online 1.0", "Selka Online 1.0"},
        {"ASCII under GBK", "zh_CN.GBK", "role_01", "role_01"},
        {"GBK Chinese", "zh_CN.GBK", "\xC6\xF4\xB6\xAF\xD3\xCE\xCF\xB7",
         "\xE5\x90\xAF\xE5\x8A\xA8\xE6\xB8\xB8\xE6\x88\x8F"},
        {"GBK mixed with ASCII", "zh_CN.GBK", "v1.2 \xB8\xFC\xD0\xC2", "v1.2 \xE6\x9B\xB4\xE6\x96\xB0"},
        {"UTF-8 locale keeps UTF-8", "C.UTF-8", "\xE6\x9B\xB4\xE6\x96\xB0", "\xE6\x9B\xB4\xE6\x96\xB0"},
        {"empty", "zh_CN.GBK", "", ""},
        {"null", "C.UTF-8", nullptr, ""},
        {"invalid UTF-8 byte", "C.UTF-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"UTF-8 lead byte before ASCII keeps the ASCII", "C.UTF-8", "\xE6\x41\x42",
         "\xEF\xBF\xBD"
         "AB"},
        {"UTF-8 sequence cut short before ASCII", "C.UTF-8", "\xE6\x9C\x41",
         "\xEF\xBF\xBD"
         "A"},
        {"UTF-8 lead byte before another character", "C.UTF-8", "\xF0\xE6\x9B\xB4",
         "\xEF\xBF\xBD\xE6\x9B\xB4"},
        {"UTF-8 sequence cut off at the end", "C.UTF-8", "a\xE6\x9C", "a\xEF\xBF\xBD"},
        {"GBK lead byte cut off", "zh_CN.GBK", "a\xC6", "a\xEF\xBF\xBD"},
        {"GBK lead byte with an invalid trail", "zh_CN.GBK", "\x81\x20z", "\xEF\xBF\xBD z"},
    };
    ::setenv("LOCPATH", gbk.path().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("LC_ALL", c.locale, 1);
        char* copy = vantrel::localeTextToUtf8Copy(c.input);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy), c.utf8);
        EXPECT_NE(static_cast<const char*>(copy), c.input);
        std::free(copy);
    }
    ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
}

// From UTF-8 into a code page, a bad sequence costs its own bytes only, as above.
TEST(TextConversion, BadUtf8LosesOnlyItsOwnBytesOnTheWayToACodePage)
{
    EXPECT_EQ(platform::fromUtf8("\xE6\x41\x42", 1252), "?AB");
    EXPECT_EQ(platform::fromUtf8("x\xE6\x9C"
                                 "y",
                                 1252),
              "x?y");
    EXPECT_EQ(platform::fromUtf8("\xE6\x9C", 936), "?");
}

} // namespace
