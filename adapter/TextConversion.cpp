/*
 * Converts locale-encoded text to UTF-8 in a new malloc buffer.
 */
#include "adapter/TextConversion.h"

#include "platform/CodePage.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace vantrel {

char* localeTextToUtf8Copy(const char* text)
{
    const std::string utf8 = platform::localeToUtf8(text ? text : "");
    char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
    if (!copy)
        return nullptr;
    // Copying size()+1 bytes includes the terminator.
    std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}

} // namespace vantrel
