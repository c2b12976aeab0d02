/*
 * Checks on request fields, plus the masking used when replies show a phone or identity number.
 * allDigits is the base for isPhone and for the first 17 characters of an identity number. Each
 * check rejects the empty string, and none trims spaces. Lower-case hex fails isUpperHexDigest.
 */
#include "outside/sdkservice/SandboxValidators.h"

namespace sandbox {

bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool isPhone(const std::string& text)
{
    return text.size() == 11 && allDigits(text) && text[0] == '1';
}

bool isUpperHexDigest(const std::string& text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Resident identity card number: 17 digits and a check character (ISO 7064 MOD 11-2).
bool isIdentityNumber(const std::string& id)
{
    if (id.size() != 18 || !allDigits(id.substr(0, 17)))
        return false;
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static const char checks[] = "10X98765432";
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += (id[i] - '0') * weights[i];
    // The weighted sum mod 11 indexes "10X98765432": for example, remainder 0 expects '1' and
    // remainder 2 expects 'X'. A lower-case 'x' is raised first so that both spellings pass.
    const char last = id[17] == 'x' ? 'X' : id[17];
    return checks[sum % 11] == last;
}

std::string maskMiddle(const std::string& text, size_t keepHead, size_t keepTail)
{
    if (text.size() <= keepHead + keepTail)
        return std::string(text.size(), '*');
    return text.substr(0, keepHead) + std::string(text.size() - keepHead - keepTail, '*') +
           text.substr(text.size() - keepTail);
}

} // namespace sandbox
