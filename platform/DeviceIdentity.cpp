/*
 * Parses the text that wmic prints into a processor id and a disk serial; the POSIX build reuses
 * the disk parser on sysfs text. Both collapse white space first, so the width of the printed
 * columns does not matter.
 */
#include "platform/DeviceIdentity.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace platform {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Trim, and every run of white space becomes one blank (what QString::simplified does).
std::string simplified(const std::string& text)
{
    std::string out;
    bool pendingBlank = false;
    for (char c : text) {
        if (isSpace(c)) {
            // A blank is owed only when text precedes it, so leading white space vanishes;
            // trailing white space sets the flag, but nothing follows to write it.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank)
            out += ' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

} // namespace

std::string processorIdFromWmic(const std::string& output)
{
    std::string text;
    for (char c : output)
        if (c != '\r' && c != '\n')
            text += c;
    text = simplified(text);
    // First word is the column header ("ProcessorId"); a machine that hides the id prints only it.
    const size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return {};
    // For "ProcessorId ABC DEF" blank is 11 and next is 15, so the three bytes "ABC" are returned.
    const size_t next = text.find(' ', blank + 1);
    return text.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
}

std::string diskSerialFromWmic(const std::string& output)
{
    std::string text = simplified(output);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string header = "SERIALNUMBER";
    // The search runs on the upper-cased text, so the header is removed whatever its case, at
    // every place it occurs; dots are dropped afterwards.
    for (size_t at = text.find(header); at != std::string::npos; at = text.find(header))
        text.erase(at, header.size());
    text = platform::trimmed(text);
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return text;
}

} // namespace platform
