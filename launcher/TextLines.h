// Line and token reading shared by the launcher's text files. The files come from Windows, so
// a line may end in CR LF or LF; lines are cut to the 259 characters the format allows.
#pragma once

#include <string>
#include <vector>

constexpr size_t kMaxLineChars = 259;

// Splits a file's content into lines without their line ends.
std::vector<std::string> splitTextLines(const std::string& content);

// Splits at any of newline, comma, equals sign and blank; tabs are part of tokens.
std::vector<std::string> tokenizeSettingsLine(const std::string& line);

// Decimal conversion the way the files are read: optional sign, digits up to the first
// non-digit, no digits gives 0. Values beyond the int range are clamped.
int parseDecimal(const std::string& token);

// The same conversion in a wider range (clamped to +-2^40), for values that are shifted before
// they are stored: shifting a clamped int could overflow.
long long parseDecimalWide(const std::string& token);

// `value` clamped to the int range.
int clampToInt(long long value);
