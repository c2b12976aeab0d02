# Warnings are errors: main stays clean for every compiler we ship with.
option(SELKA_WERROR "Treat compiler warnings as errors" ON)

# Every target includes from one root: `#include "patch/sequence/PatchSequence.h"` names the folder, and
# generated headers sit at the same path under the build tree.
function(selka_target_defaults target)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(SELKA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Adds every subfolder of the calling folder that holds a CMakeLists.txt.
function(selka_add_subfolders)
    file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child ${children})
        file(RELATIVE_PATH part ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${child})
        if(part IN_LIST SELKA_SKIP_PARTS)
            continue()
        endif()
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# A GoogleTest program registered with CTest, one CTest entry per test case. OWN_MAIN: the
# program brings its own main() (widget tests create their QApplication there). Discovery runs
# when the tests run, so programs that need a display are listed under the same Xvfb.
# TEST_PREFIX: put before each entry's name (two programs from the same sources).
function(selka_add_gtest target)
    cmake_parse_arguments(ARG "OWN_MAIN" "TEST_PREFIX" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    selka_target_defaults(${target})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_TEST_PREFIX}"
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests PROPERTIES ${ARG_PROPERTIES})
endfunction()

# The release's settings (release/release.conf): product and company names, version, icon, game
# payload. Another release keeps its own folder and names its file here.
set(SELKA_RELEASE_SETTINGS ${CMAKE_SOURCE_DIR}/release/release.conf CACHE FILEPATH
    "The release's settings: product and company names, version, icon, game payload")

# The time a release carries (the Windows programs' link time, the release archives' entry times):
# SOURCE_DATE_EPOCH when the build is configured with it, else the time of the checked-out commit,
# so that two builds of one commit give the same bytes.
if(NOT SELKA_SOURCE_DATE_EPOCH)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch $ENV{SOURCE_DATE_EPOCH})
    else()
        execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        set(epoch 0)
    endif()
    set(SELKA_SOURCE_DATE_EPOCH ${epoch} CACHE STRING "Time of the release, seconds since 1970 (SOURCE_DATE_EPOCH)")
endif()
if(WIN32)
    # Debian's mingw-w64 linker writes SOURCE_DATE_EPOCH as the PE header's link time.
    foreach(lang C CXX)
        set(CMAKE_${lang}_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SELKA_SOURCE_DATE_EPOCH})
    endforeach()
endif()
include(WindowsResources)
