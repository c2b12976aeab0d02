// The field checks of the SDK web service sandbox and the masking of what its replies show of a
// phone or identity number.
#pragma once

#include <cstddef>
#include <string>

namespace sandbox {

// At least one character, decimal digits only.
bool allDigits(const std::string& text);
// A mainland mobile number: 11 digits starting with 1.
bool isPhone(const std::string& text);
// An MD5 digest in upper-case hex (32 characters), as the SDK sends passwords.
bool isUpperHexDigest(const std::string& text);
// Resident identity card number: 17 digits and a check character (ISO 7064 MOD 11-2); a lower-case
// 'x' counts as 'X'.
bool isIdentityNumber(const std::string& id);
// `text` with all but its first `keepHead` and last `keepTail` characters replaced by '*'; a text
// no longer than both together becomes all '*'.
std::string maskMiddle(const std::string& text, size_t keepHead, size_t keepTail);

} // namespace sandbox
