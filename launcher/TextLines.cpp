/*
 * Stateless string helpers: line splitting, tokenising and a decimal parser that clamps instead of
 * overflowing.
 */
#include "launcher/TextLines.h"

#include <algorithm>
#include <climits>

std::vector<std::string> splitTextLines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        // A last line without a newline is still taken, but a trailing newline adds no empty line:
        // "a\r\nb\n" gives "a" and "b".
        const size_t next = (end == std::string::npos) ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        size_t stop = end;
        // Only one CR before the LF is removed.
        if (stop > start && content[stop - 1] == '\r')
            --stop;
        lines.push_back(content.substr(start, stop - start));
        start = next;
    }
    return lines;
}

std::vector<std::string> tokenizeSettingsLine(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string current;
    for (char c : line) {
        if (c == '\n' || c == ',' || c == '=' || c == ' ') {
            // Runs of separators yield no empty tokens: "a, b==c" gives a, b and c.
            if (!current.empty())
                tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

long long parseDecimalWide(const std::string& token)
{
    constexpr long long kLimit = 1LL << 40;
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        value = std::min(value * 10 + (token[i] - '0'), kLimit);
    return negative ? -value : value;
}

int clampToInt(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int parseDecimal(const std::string& token)
{
    // "99999999999" stays below 2^40, then clamps to INT_MAX.
    return clampToInt(parseDecimalWide(token));
}
