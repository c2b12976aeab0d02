// Schannel, Windows' own TLS: libcurl hands it no store of ours, and a list of authorities given
// to it (a CA blob) is the only one a connection trusts. So the deployment's extra authorities
// travel in one PEM text with the system's root store; without extra authorities no list is
// given and Schannel trusts the system's store as it is.
#include "network/TrustStore.h"

#include "platform/SystemCertificates.h"

#include <cstdint>

namespace network {

namespace {

const char kBegin[] = "-----BEGIN CERTIFICATE-----";
const char kEnd[] = "-----END CERTIFICATE-----";
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    for (int i = 0; i < 64; ++i) {
        if (kAlphabet[i] == c)
            return i;
    }
    return -1;
}

// The bytes of base64 text (line breaks and other white space skipped); false on any other
// character, a misplaced padding or an empty text.
bool decodeBase64(const std::string& text, std::string& bytes)
{
    bytes.clear();
    std::uint32_t bits = 0;
    int bitCount = 0;
    int padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = base64Value(c);
        if (value < 0 || padding > 0)
            return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>((bits >> bitCount) & 0xFF);
        }
    }
    return !bytes.empty() && padding <= 2;
}

std::string encodeBase64Lines(const std::string& bytes)
{
    std::string text;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        bitCount += 8;
        while (bitCount >= 6) {
            bitCount -= 6;
            text += kAlphabet[(bits >> bitCount) & 0x3F];
        }
    }
    if (bitCount > 0)
        text += kAlphabet[(bits << (6 - bitCount)) & 0x3F];
    while (text.size() % 4 != 0)
        text += '=';
    std::string lines;
    for (size_t i = 0; i < text.size(); i += 64)
        lines += text.substr(i, 64) + "\n";
    return lines;
}

} // namespace

std::unique_ptr<TrustStore> TrustStore::make(const std::string&, const std::string&, const std::string&)
{
    return nullptr;
}

int TrustStore::countCertificates(const std::string& pem)
{
    int count = 0;
    size_t at = 0;
    std::string der;
    while ((at = pem.find(kBegin, at)) != std::string::npos) {
        const size_t body = at + sizeof(kBegin) - 1;
        const size_t end = pem.find(kEnd, body);
        if (end == std::string::npos)
            break;
        // A block counts when its body is base64 of a DER sequence.
        if (decodeBase64(pem.substr(body, end - body), der) && static_cast<unsigned char>(der[0]) == 0x30)
            ++count;
        at = end + sizeof(kEnd) - 1;
    }
    return count;
}

std::string TrustStore::systemAuthoritiesPem(const std::string&)
{
    std::string pem;
    for (const std::string& der : platform::systemRootCertificates())
        pem += std::string(kBegin) + "\n" + encodeBase64Lines(der) + kEnd + "\n";
    return pem;
}

} // namespace network
