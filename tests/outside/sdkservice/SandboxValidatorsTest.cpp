// The sandbox's field checks and masking, one table per rule.
#include "outside/sdkservice/SandboxValidators.h"
#include "outside/sdkservice/RequestShape.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace sandbox;

// Each row pairs one checker with one input and the answer it must give. The rows sit on the edges
// of each format: a length one off, a wrong first character, the wrong letter case, a stray sign,
// dash or separator. Loosening or tightening a rule therefore fails a named row.
TEST(SandboxValidators, FieldChecksAcceptExactlyTheirFormat)
{
    struct Case
    {
        const char* check;
        // std::function lets checkers of differing kinds share one table. The check field only
        // labels the failure message.
        std::function<bool(const std::string&)> accepts;
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"digits", allDigits, "0123456789", true},
        {"digits", allDigits, "", false},
        {"digits", allDigits, "12a", false},
        {"digits", allDigits, "-12", false},
        {"phone", isPhone, "13800138000", true},
        {"phone", isPhone, "23800138000", false},  // must start with 1
        {"phone", isPhone, "1380013800", false},   // 10 digits
        {"phone", isPhone, "138001380000", false}, // 12 digits
        {"phone", isPhone, "1380013800a", false},
        {"digest", isUpperHexDigest, "0123456789ABCDEF0123456789ABCDEF", true},
        {"digest", isUpperHexDigest, "0123456789abcdef0123456789abcdef", false}, // lower case
        {"digest", isUpperHexDigest, "0123456789ABCDEF0123456789ABCDE", false},  // 31
        {"username", isUsername, "abc_1", true},
        {"username", isUsername, "abc", false},                // 3 characters
        {"username", isUsername, std::string(20, 'a'), true},  // 20 characters
        {"username", isUsername, std::string(21, 'a'), false}, // 21 characters
        {"username", isUsername, "abc-1", false},
        {"time", isLocalTime, "2026-12-16 23:59:01", true},
        {"time", isLocalTime, "2026-12-16T23:59:01", false},
        {"time", isLocalTime, "2026-12-16 23:59", false},
        {"identity", isIdentityNumber, "11010519491231002X", true},
        {"identity", isIdentityNumber, "11010519491231002x", true}, // lower-case check letter
        {"identity", isIdentityNumber, "440300199001011238", true},
        {"identity", isIdentityNumber, "320102198507070016", true},
        {"identity", isIdentityNumber, "320102198507070017", false}, // wrong check digit
        {"identity", isIdentityNumber, "440300199001011233", false},
        {"identity", isIdentityNumber, "11010519491231002", false},  // 17 characters
        {"identity", isIdentityNumber, "1101051949123100X2", false}, // letter inside
    };
    // The message names the check and quotes the text, so a failing empty input still shows up as
    // "".
    for (const Case& c : cases)
        EXPECT_EQ(c.accepts(c.text), c.expected) << c.check << ": \"" << c.text << "\"";
}

// head and tail are how many characters stay visible at each end. Each character between them
// becomes one '*', so the length never changes: "13800138000" is 11 long, keeps 3 + 4, and hides
// the 4 in the middle.
TEST(SandboxValidators, MaskingKeepsTheEndsOrHidesEverything)
{
    struct Case
    {
        std::string text;
        size_t head, tail;
        std::string masked;
    };
    // When head + tail reaches the length, nothing would be hidden, so the whole text is starred
    // instead. With 7 characters and 3 + 4, all seven become '*'; "123" becomes "***"; empty input
    // stays empty.
    const std::vector<Case> cases = {
        {"13800138000", 3, 4, "138****8000"},
        {"11010519491231002X", 6, 4, "110105********002X"},
        {"1234567", 3, 4, "*******"}, // nothing left to hide: all hidden
        {"123", 3, 4, "***"},
        {"", 3, 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maskMiddle(c.text, c.head, c.tail), c.masked) << c.text;
}
