// Small ASCII text helpers every layer shares (no locale, bytes above 127 left alone).
#pragma once

#include <string>

namespace platform {

// White space as the C locale knows it: blank, tab, CR, LF, vertical tab, form feed.
constexpr const char* kAsciiWhiteSpace = " \t\r\n\v\f";

// `text` without the characters of `blanks` at either end.
std::string trimmed(const std::string& text, const char* blanks = kAsciiWhiteSpace);

// `text` with 'A'..'Z' turned into 'a'..'z'.
std::string asciiLower(std::string text);

} // namespace platform
