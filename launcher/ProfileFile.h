// Reading a value from a Windows-style INI file ("[Section]" and "key=value" lines), with the
// rules the launcher relies on: section and key match without regard to case, blanks around
// the value are dropped, one pair of surrounding quotes is removed, and the value is cut to
// fit a buffer of `bufferSize` bytes.
#pragma once

#include <string>

std::string readProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                              const std::string& file, size_t bufferSize = 260);
