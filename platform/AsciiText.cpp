/*
 * Byte-wise ASCII helpers: trimming a chosen set of characters from both ends, and lower-casing
 * only A to Z.
 */
#include "platform/AsciiText.h"

namespace platform {

std::string trimmed(const std::string& text, const char* blanks)
{
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    // For "  ab " first is 2 and last is 3, so the two bytes "ab" are kept.
    return text.substr(first, last - first + 1);
}

std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace platform
