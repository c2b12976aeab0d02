# Shared part of the mingw-w64 tool-chain files; SELKA_MINGW_TRIPLE names the target.
set(CMAKE_C_COMPILER ${SELKA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SELKA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SELKA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SELKA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs that run on their own in the game folder: the compiler's runtime is linked in, so
# no libstdc++/libgcc/winpthread DLL has to ship beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The same for libraries of ours that others load (the engine stand-in's DLLs).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's zlib for mingw-w64 (libz-mingw-w64-dev), linked in statically for the same reason.
set(ZLIB_LIBRARY /usr/${SELKA_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib for ${SELKA_MINGW_TRIPLE}")


# Line tables only in the Windows builds' debug information: backtraces under Wine need nothing
# more, and full variable tracking is the costliest part of compiling them.
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
