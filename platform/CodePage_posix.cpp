#include "platform/CodePage.h"

#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

bool convert(const std::string& text, const char* to, const char* from, const std::string& replacement,
             bool sourceIsUtf8, std::string& out)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = ::iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // Invalid or cut-off input: replace one character's worth and go on, like Windows.
        const size_t skip = sourceIsUtf8 ? utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
        const size_t n = skip < inLeft ? skip : inLeft;
        in += n;
        inLeft -= n;
        out += replacement;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    ::iconv_close(cd);
    return true;
}

std::string codePageName(unsigned codePage)
{
    return "CP" + std::to_string(codePage);
}

} // namespace

std::string toUtf8(const std::string& text, unsigned codePage)
{
    if (codePage == kAnsiCodePage || codePage == kUtf8CodePage)
        return text;
    std::string out;
    if (!convert(text, "UTF-8", codePageName(codePage).c_str(), "\xEF\xBF\xBD", false, out))
        return std::string();
    return out;
}

std::string fromUtf8(const std::string& utf8, unsigned codePage)
{
    if (codePage == kAnsiCodePage || codePage == kUtf8CodePage)
        return utf8;
    std::string out;
    if (!convert(utf8, codePageName(codePage).c_str(), "UTF-8", "?", true, out))
        return std::string();
    return out;
}

} // namespace platform
