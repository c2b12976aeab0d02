# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, so std::thread
# and std::mutex work). Only the Qt-free parts build this way; see docs/hastor-windows.md.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SELKA_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
