# Cross build for 32-bit Windows with Debian's mingw-w64 (POSIX thread model, so std::thread
# and std::mutex work). Only the Qt-free parts build this way; see docs/hastor-windows.md.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SELKA_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
