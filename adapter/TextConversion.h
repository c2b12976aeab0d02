// The game's texts to UTF-8, as copies the game releases with the C runtime's free().
#pragma once

namespace vantrel {

// Text in the locale's code page (system ANSI on Windows, the locale's encoding on Linux) to a new
// malloc'd UTF-8 text; null reads as empty. Null only when memory ran out.
char* localeTextToUtf8Copy(const char* text);

} // namespace vantrel
