# Shared part of the mingw-w64 tool-chain files; SELKA_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${SELKA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SELKA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SELKA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SELKA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-flags.cmake)

# Debian's zlib for mingw-w64 (libz-mingw-w64-dev), linked in statically like the compiler's
# runtime.
set(ZLIB_LIBRARY /usr/${SELKA_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib for ${SELKA_MINGW_TRIPLE}")
