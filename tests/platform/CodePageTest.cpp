// Code-page conversions on the host. The same table runs against the Win32 conversions under
// Wine (tests/windows), so both sides agree on what the game's texts become.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case
{
    const char* name;
    unsigned codePage;
    std::string native;
    std::string utf8;
};

const std::vector<Case>& roundTripCases()
{
    static const std::vector<Case> cases = {
        {"GBK Chinese", 936, "\xC6\xF4\xB6\xAF\xD3\xCE\xCF\xB7",
         "\xE5\x90\xAF\xE5\x8A\xA8\xE6\xB8\xB8\xE6\x88\x8F"},
        {"GBK mixed with ASCII", 936, "v1.2 \xB8\xFC\xD0\xC2", "v1.2 \xE6\x9B\xB4\xE6\x96\xB0"},
        {"Western European", 1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"UTF-8 code page is unchanged", 65001, "\xE6\x9B\xB4", "\xE6\x9B\xB4"},
        {"empty", 936, "", ""},
    };
    return cases;
}

TEST(CodePageTest, ConvertsBothWays)
{
    for (const Case& c : roundTripCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::toUtf8(c.native, c.codePage), c.utf8);
        EXPECT_EQ(platform::fromUtf8(c.utf8, c.codePage), c.native);
    }
}

TEST(CodePageTest, ReplacesWhatTheTargetCannotHold)
{
    // A character outside code page 1252 and a byte that is not UTF-8 both become '?'; the text
    // around them survives.
    EXPECT_EQ(platform::fromUtf8("a\xE6\x9B\xB4z", 1252), "a?z");
    EXPECT_EQ(platform::fromUtf8("a\xFFz", 1252), "a?z");
    EXPECT_EQ(platform::toUtf8("abc", 4242), "");
}

} // namespace
