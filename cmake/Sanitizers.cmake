# Instrumented builds, each in a build folder of its own (see docs/checks.md):
#   SELKA_SANITIZE=ON  the test suite with AddressSanitizer + UndefinedBehaviorSanitizer
#   SELKA_TSAN=ON      the threaded parts' tests with ThreadSanitizer
#   SELKA_FUZZ=ON      the libFuzzer targets of tests/fuzz (clang), with both sanitizers above
option(SELKA_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SELKA_TSAN "Build everything with ThreadSanitizer" OFF)
option(SELKA_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(SELKA_SANITIZE OR SELKA_FUZZ)
    # Every undefined-behaviour finding ends the program, so a test or a fuzz run fails on it.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # Optimised as the sanitizers advise, with line tables only: reports still name every frame's
    # function, file and line, and the instrumented tree builds in a good deal less time.
    foreach(lang C CXX)
        set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
    endforeach()
endif()
if(SELKA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if((SELKA_SANITIZE OR SELKA_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis sees through the instrumentation badly and warns about values that are
    # initialised (in libstdc++'s own headers among others); the normal build keeps the warning.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
if(SELKA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "SELKA_FUZZ needs clang (CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Parts a build leaves out (root-relative folders): those given on the command line, and those
# below. In instrumented builds the benchmarks are left out (they measure the normal build), and
# the Windows tests, which drive the mingw-w64 cross builds, which have no sanitizers.
set(SELKA_SKIP_PARTS "" CACHE STRING "Root-relative folders the build leaves out (a list)")
set(SELKA_SKIP_PARTS ${SELKA_SKIP_PARTS})
if(SELKA_SANITIZE OR SELKA_TSAN OR SELKA_FUZZ)
    list(APPEND SELKA_SKIP_PARTS bench tests/windows)
endif()
# The window tests and the whole-launcher runs show the notice view (Qt WebEngine, Chromium, not
# instrumented); built with AddressSanitizer they fail or time out (docs/checks.md).
if(SELKA_SANITIZE)
    list(APPEND SELKA_SKIP_PARTS tests/launcher/window tests/e2e)
    # The SDK's window tests drive dozens of real windows against the sandbox; instrumented they
    # cost more build and run time than the suite's budget on a small machine allows, and the
    # code under them (controllers, reply parsing, the web client) runs instrumented through the
    # SDK core and interface tests.
    list(APPEND SELKA_SKIP_PARTS tests/sdk/widgets tests/sdk/login tests/sdk/idcard tests/sdk/payment
        tests/sdk/recovery tests/sdk/usercenter tests/sdk/api/windows)
endif()
