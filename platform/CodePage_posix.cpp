#include "platform/CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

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

// The bytes of a bad UTF-8 sequence at `in`: its lead byte and the continuation bytes that follow
// it, no more than the lead announces. A byte that may start a character of its own ("E6 41 42":
// the 'A' and 'B') is not part of it.
size_t badUtf8Length(const char* in, size_t left)
{
    const size_t announced = utf8SequenceLength(static_cast<unsigned char>(*in));
    size_t n = 1;
    while (n < announced && n < left && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80)
        ++n;
    return n;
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
        // Invalid or cut-off input: replace the bad bytes and go on, like Windows.
        const size_t n = sourceIsUtf8 ? badUtf8Length(in, inLeft) : 1;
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

// The character set of the locale the environment selects; the process's own setlocale() state
// does not matter, so a game that never called it still gets its user's encoding.
std::string environmentCharset()
{
    locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return "ANSI_X3.4-1968";
    std::string charset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    return charset;
}

} // namespace

std::string localeToUtf8(const std::string& text)
{
    const std::string charset = environmentCharset();
    const bool utf8 = charset == "UTF-8" || charset == "utf8";
    std::string out;
    if (!convert(text, "UTF-8", charset.c_str(), "\xEF\xBF\xBD", utf8, out))
        return std::string();
    return out;
}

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
