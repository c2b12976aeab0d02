# Resources of every program and DLL shipped for Windows: version information and icon from the
# release's settings (release/release.conf, the one place a publisher edits), and for programs
# the application manifest. Compiled by mingw-w64's windres.

set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SELKA_RELEASE_SETTINGS})

# Every KEY=value line of the settings as SELKA_RELEASE_<KEY>, paths made absolute (ICON, PAYLOAD).
function(selka_read_release_settings)
    get_filename_component(folder ${SELKA_RELEASE_SETTINGS} DIRECTORY)
    file(STRINGS ${SELKA_RELEASE_SETTINGS} lines REGEX "^[A-Z_]+=")
    foreach(line ${lines})
        string(REGEX REPLACE "^([A-Z_]+)=(.*)$" "\\1" key "${line}")
        string(REGEX REPLACE "^([A-Z_]+)=(.*)$" "\\2" value "${line}")
        if(key STREQUAL "ICON" OR key STREQUAL "PAYLOAD")
            get_filename_component(value "${value}" ABSOLUTE BASE_DIR ${folder})
        endif()
        set(SELKA_RELEASE_${key} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()
selka_read_release_settings()
foreach(key PRODUCT_NAME COMPANY_NAME COPYRIGHT VERSION ICON)
    if(NOT DEFINED SELKA_RELEASE_${key})
        message(FATAL_ERROR "${SELKA_RELEASE_SETTINGS} sets no ${key}")
    endif()
endforeach()
if(NOT SELKA_RELEASE_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "${SELKA_RELEASE_SETTINGS}: VERSION must be one to four numbers separated by dots")
endif()

# The DPI awareness every program declares: per monitor, which is what Qt 5.15 sets for itself at
# start anyway. Declared, it holds from the process's first window on, before Qt runs, and Qt's
# own high-DPI scaling decides how a window grows on a scaled display (docs/windows.md).
set(SELKA_WINDOWS_DPI_AWARE "true/pm")
set(SELKA_WINDOWS_DPI_AWARENESS "PerMonitor")

# selka_windows_resources(<target> DESCRIPTION <text> [COMMON_CONTROLS])
#   Gives a program or DLL its version information ("FileDescription" <text>) and the icon; a
#   program also its manifest (COMMON_CONTROLS: with the dependency on Common Controls 6, for Qt's
#   widgets). Does nothing outside a Windows build.
function(selka_windows_resources target)
    if(NOT WIN32)
        return()
    endif()
    cmake_parse_arguments(ARG "COMMON_CONTROLS" "DESCRIPTION" "" ${ARGN})
    enable_language(RC)
    get_target_property(type ${target} TYPE)
    get_target_property(prefix ${target} PREFIX)
    if(type STREQUAL "EXECUTABLE")
        set(SELKA_RC_FILE_NAME ${target}.exe)
        set(SELKA_RC_FILE_TYPE VFT_APP)
    else()
        if(NOT prefix OR prefix STREQUAL "prefix-NOTFOUND")
            set(prefix "")
        endif()
        set(SELKA_RC_FILE_NAME ${prefix}${target}.dll)
        set(SELKA_RC_FILE_TYPE VFT_DLL)
    endif()
    # Texts go into a C string of the resource script: quotes doubled, no backslash escapes.
    foreach(pair "COMPANY;COMPANY_NAME" "PRODUCT;PRODUCT_NAME" "COPYRIGHT;COPYRIGHT")
        list(GET pair 0 name)
        list(GET pair 1 key)
        string(REPLACE "\"" "\"\"" text "${SELKA_RELEASE_${key}}")
        set(SELKA_RC_${name} "${text}")
    endforeach()
    set(SELKA_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(SELKA_RC_INTERNAL_NAME ${target})
    # Four numbers, missing ones 0: "1.2" is 1.2.0.0.
    string(REPLACE "." ";" numbers "${SELKA_RELEASE_VERSION}")
    list(LENGTH numbers count)
    while(count LESS 4)
        list(APPEND numbers 0)
        math(EXPR count "${count} + 1")
    endwhile()
    string(REPLACE ";" "." SELKA_RC_VERSION "${numbers}")
    string(REPLACE ";" "," SELKA_RC_VERSION_COMMAS "${numbers}")
    set(SELKA_RC_ICON "${SELKA_RELEASE_ICON}")

    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    set(SELKA_RC_MANIFEST_LINE "")
    if(type STREQUAL "EXECUTABLE")
        set(SELKA_RC_DPI_AWARE ${SELKA_WINDOWS_DPI_AWARE})
        set(SELKA_RC_DPI_AWARENESS ${SELKA_WINDOWS_DPI_AWARENESS})
        set(SELKA_RC_DEPENDENCY "")
        if(ARG_COMMON_CONTROLS)
            set(SELKA_RC_DEPENDENCY [[  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
]])
        endif()
        configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.manifest.in ${out}/${target}.manifest @ONLY)
        # 1 24: the program's own manifest (CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST).
        set(SELKA_RC_MANIFEST_LINE "1 24 \"${out}/${target}.manifest\"")
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/resource.rc.in ${out}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${out}/${target}.rc)
    # The resource script names the icon and the manifest by path, which the build's scan of
    # included files does not see.
    set(depends ${SELKA_RELEASE_ICON})
    if(type STREQUAL "EXECUTABLE")
        list(APPEND depends ${out}/${target}.manifest)
    endif()
    set_source_files_properties(${out}/${target}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()
