// Conversions between a Windows code page and UTF-8. The launcher and the helper keep their
// texts in the system's ANSI code page; every C boundary of the SDK and the adapter speaks UTF-8.
// Bytes that are not valid in the source encoding become U+FFFD (to UTF-8) or '?' (from UTF-8),
// as Windows does by default. An unknown code page yields empty text.
#pragma once

#include <string>

namespace platform {

// The system's ANSI code page (CP_ACP). On Linux hosts the locale's encoding is UTF-8, so ANSI
// text there is UTF-8 already and converts unchanged.
constexpr unsigned kAnsiCodePage = 0;
constexpr unsigned kUtf8CodePage = 65001;

std::string toUtf8(const std::string& text, unsigned codePage = kAnsiCodePage);
std::string fromUtf8(const std::string& utf8, unsigned codePage = kAnsiCodePage);

// Text in the encoding the user's locale speaks, to UTF-8: the system ANSI code page on Windows;
// on POSIX the character set that LC_ALL, LC_CTYPE or LANG names at the time of the call (GBK
// under zh_CN.GBK, UTF-8 copied with its invalid bytes replaced). A game reaches this through the
// adapter's conversion functions.
std::string localeToUtf8(const std::string& text);

} // namespace platform
