# Writes what every target of the build links, as CMake records it, to
# ${CMAKE_BINARY_DIR}/layering/links.json at the end of each configure: the target's type, its
# folder (relative to the source root), the links it declares (LINK_LIBRARIES) and those it
# passes on to whoever links it (INTERFACE_LINK_LIBRARIES). cmake/check-layers.py reads it
# (CTest `layering`). The record is the graph `cmake --graphviz` draws, written by the configure
# run itself, so it is never older than the build.

function(selka_collect_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        selka_collect_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A list as a JSON array of strings.
function(selka_json_list out)
    set(items "")
    foreach(item ${ARGN})
        string(REPLACE "\\" "\\\\" item "${item}")
        string(REPLACE "\"" "\\\"" item "${item}")
        list(APPEND items "\"${item}\"")
    endforeach()
    list(JOIN items ", " joined)
    set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

function(selka_write_link_graph)
    selka_collect_targets(${CMAKE_SOURCE_DIR} targets)
    set(entries "")
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(source_dir ${target} SOURCE_DIR)
        file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${source_dir})
        get_target_property(links ${target} LINK_LIBRARIES)
        get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
        if(NOT links)
            set(links "")
        endif()
        if(NOT passed)
            set(passed "")
        endif()
        selka_json_list(links_json ${links})
        selka_json_list(passed_json ${passed})
        list(APPEND entries "  \"${target}\": {\"type\": \"${type}\", \"folder\": \"${folder}\", \"links\": ${links_json}, \"interface\": ${passed_json}}")
    endforeach()
    list(JOIN entries ",\n" body)
    file(WRITE ${CMAKE_BINARY_DIR}/layering/links.json.new "{\n${body}\n}\n")
    file(COPY_FILE ${CMAKE_BINARY_DIR}/layering/links.json.new ${CMAKE_BINARY_DIR}/layering/links.json
        ONLY_IF_DIFFERENT)
    file(REMOVE ${CMAKE_BINARY_DIR}/layering/links.json.new)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL selka_write_link_graph)
