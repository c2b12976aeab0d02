# Cross build for Windows with a tool chain of deps/windows-toolchain.sh (Qt, libcurl, libcrypto,
# zlib and libdeflate built for Windows): its compilers and libraries, with the link and
# debug-information settings of the Qt-free builds. SELKA_WINDOWS_TOOLCHAIN names the chain's
# folder (cmake/find-windows-toolchain.sh finds it in the cache).
if(NOT SELKA_WINDOWS_TOOLCHAIN OR NOT EXISTS "${SELKA_WINDOWS_TOOLCHAIN}/toolchain.cmake")
    message(FATAL_ERROR "SELKA_WINDOWS_TOOLCHAIN must name a folder made by deps/windows-toolchain.sh")
endif()
# Checks that compile a small project (try_compile) read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SELKA_WINDOWS_TOOLCHAIN)
include(${SELKA_WINDOWS_TOOLCHAIN}/toolchain.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-flags.cmake)
