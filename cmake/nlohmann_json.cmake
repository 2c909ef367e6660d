# nlohmann_json::nlohmann_json for every build.
#
# Native builds find the library's package configuration as usual. A cross build (mingw-w64)
# finds nothing under its target root: the library is header-only, so the host's headers serve,
# but pointing find_package at the host's configuration would put the host's whole /usr/include
# on the Windows include path. Only the nlohmann folder is therefore copied into the build tree
# and made the include directory of an imported target of the same name.
#
#   ORVALUME_NLOHMANN_JSON_INCLUDE_DIR  the folder that holds nlohmann/json.hpp (cross builds;
#                                       found among the host's headers when not given)
if(TARGET nlohmann_json::nlohmann_json)
    return()
endif()
set(_orvalume_json_min_version 3.10)

if(NOT CMAKE_CROSSCOMPILING)
    find_package(nlohmann_json ${_orvalume_json_min_version} REQUIRED)
    return()
endif()

find_package(nlohmann_json ${_orvalume_json_min_version} QUIET)
if(nlohmann_json_FOUND)
    return()
endif()

find_path(ORVALUME_NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
    PATHS /usr/include /usr/local/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
    DOC "Folder that holds nlohmann/json.hpp (the header-only library, for the cross build)")
if(NOT ORVALUME_NLOHMANN_JSON_INCLUDE_DIR)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev or set "
        "ORVALUME_NLOHMANN_JSON_INCLUDE_DIR")
endif()

file(STRINGS "${ORVALUME_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/detail/abi_macros.hpp" _json_version_lines
    REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
if(NOT _json_version_lines)
    file(STRINGS "${ORVALUME_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann/json.hpp" _json_version_lines
        REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
endif()
set(_json_version "")
foreach(_part MAJOR MINOR PATCH)
    string(REGEX MATCH "NLOHMANN_JSON_VERSION_${_part} +([0-9]+)" _match "${_json_version_lines}")
    list(APPEND _json_version "${CMAKE_MATCH_1}")
endforeach()
list(JOIN _json_version "." nlohmann_json_VERSION)
if(nlohmann_json_VERSION VERSION_LESS _orvalume_json_min_version)
    message(FATAL_ERROR "nlohmann_json ${nlohmann_json_VERSION} found in "
        "${ORVALUME_NLOHMANN_JSON_INCLUDE_DIR}; ${_orvalume_json_min_version} or newer is needed")
endif()

set(_json_include "${CMAKE_BINARY_DIR}/third_party/nlohmann_json/include")
file(COPY "${ORVALUME_NLOHMANN_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${_json_include}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_json_include}")
set(nlohmann_json_FOUND TRUE)
message(STATUS "nlohmann_json ${nlohmann_json_VERSION}: headers from ${ORVALUME_NLOHMANN_JSON_INCLUDE_DIR}")
