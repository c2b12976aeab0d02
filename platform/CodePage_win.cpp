/*
 * Converts between code pages by way of UTF-16: toWide decodes the source bytes and fromWide
 * encodes the result, each sizing its buffer with a first call that only measures. A failed step
 * yields empty text, which the second step passes on as empty, so any failure ends in an empty
 * result.
 */
#include "platform/CodePage.h"

#include <windows.h>

namespace platform {

namespace {

std::wstring toWide(const std::string& text, unsigned codePage)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    // With a null buffer the call returns the number of UTF-16 units needed; zero means the code
    // page or the input was refused.
    const int n = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string fromWide(const std::wstring& wide, unsigned codePage)
{
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const int n = ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

} // namespace

std::string toUtf8(const std::string& text, unsigned codePage)
{
    if (codePage == kUtf8CodePage)
        return text;
    return fromWide(toWide(text, codePage), CP_UTF8);
}

std::string fromUtf8(const std::string& utf8, unsigned codePage)
{
    if (codePage == kUtf8CodePage)
        return utf8;
    return fromWide(toWide(utf8, CP_UTF8), codePage);
}

std::string localeToUtf8(const std::string& text)
{
    return toUtf8(text, CP_ACP);
}

} // namespace platform
