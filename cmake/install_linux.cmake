# What an install lays down on Linux: the packaged build of the program, its data where the
# packaged build looks for it (<bindir>/../share/orvalume/src), the desktop entry, the icon in
# the hicolor theme, the AppStream metadata, the manual page and the copyright notice.
#
# Only a packaged build (ORVALUME_PACKAGED=ON) can be installed: a development build reads its
# data from this source tree and keeps config.json in it, so an installed copy would depend on
# the checkout it was built from. Installing one stops with the reason instead.
include(GNUInstallDirs)

set(ORVALUME_APP_ID "app.orvalume.OrvaLume")
# The date of this version, for the AppStream release, the manual page and the changelog.
set(ORVALUME_RELEASE_DATE "2026-12-21")
set(ORVALUME_RELEASE_MONTH "December 2026")
set(ORVALUME_RELEASE_RFC2822 "Mon, 21 Dec 2026 12:00:00 +0000")
set(ORVALUME_PACKAGE_MAINTAINER "OrvaLume <contact@orvalume.app>" CACHE STRING
    "Maintainer of the Linux package (Debian control file, changelog)")

if(NOT ORVALUME_PACKAGED)
    install(CODE "message(FATAL_ERROR \"This is a development build: it reads its data from \
${PROJECT_SOURCE_DIR} and cannot be installed. Configure a build with -DORVALUME_PACKAGED=ON \
to install OrvaLume or to make its package.\")")
    return()
endif()

# The packaged program finds its data from its own location, one level up: bin/ and share/
# must be siblings under the prefix.
if(NOT CMAKE_INSTALL_BINDIR STREQUAL "bin" OR NOT CMAKE_INSTALL_DATADIR STREQUAL "share")
    message(FATAL_ERROR "OrvaLume looks for its data in <bindir>/../share/orvalume: keep "
        "CMAKE_INSTALL_BINDIR=bin and CMAKE_INSTALL_DATADIR=share (got "
        "${CMAKE_INSTALL_BINDIR} and ${CMAKE_INSTALL_DATADIR}).")
endif()

set(_orvalume_data "${CMAKE_INSTALL_DATADIR}/orvalume/src")
set(_orvalume_generated "${PROJECT_BINARY_DIR}/install")
set(_orvalume_doc "${CMAKE_INSTALL_DATADIR}/doc/orvalume")

install(TARGETS orvalume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES src/config/default_config.json DESTINATION ${_orvalume_data}/config)
install(DIRECTORY src/languages/ DESTINATION ${_orvalume_data}/languages
    FILES_MATCHING PATTERN "*.json")
# The .ico files are the windows' icons on every system (Qt reads them); the sources and
# licences of the images go into the copyright file.
install(DIRECTORY src/assets/ DESTINATION ${_orvalume_data}/assets
    FILES_MATCHING PATTERN "*.png" PATTERN "*.ico")

install(FILES data/${ORVALUME_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY data/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

configure_file(data/${ORVALUME_APP_ID}.metainfo.xml.in
    ${_orvalume_generated}/${ORVALUME_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_orvalume_generated}/${ORVALUME_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual page and changelog, compressed as distributions ship them (gzip -n: no name or time
# inside, so the package is reproducible).
find_program(ORVALUME_GZIP gzip REQUIRED)
configure_file(data/orvalume.1.in ${_orvalume_generated}/orvalume.1 @ONLY)
configure_file(data/deb/changelog.in ${_orvalume_generated}/changelog @ONLY)
add_custom_command(
    OUTPUT ${_orvalume_generated}/orvalume.1.gz ${_orvalume_generated}/changelog.gz
    COMMAND ${ORVALUME_GZIP} -9nkf orvalume.1 changelog
    DEPENDS ${_orvalume_generated}/orvalume.1 ${_orvalume_generated}/changelog
    WORKING_DIRECTORY ${_orvalume_generated}
    VERBATIM)
add_custom_target(orvalume_install_docs ALL
    DEPENDS ${_orvalume_generated}/orvalume.1.gz ${_orvalume_generated}/changelog.gz)
install(FILES ${_orvalume_generated}/orvalume.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright notice in the machine-readable form distributions read: the program's own
# licence (LICENSE), which also covers the header-only nlohmann/json compiled into the program
# (its copyright line read from its header), and those of the icon sets.
file(READ LICENSE _orvalume_license)
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" _orvalume_license "${_orvalume_license}")
string(REGEX REPLACE "\n+$" "" _orvalume_license "${_orvalume_license}")
string(REGEX REPLACE "\n\n" "\n.\n" _orvalume_license "${_orvalume_license}")
string(REPLACE "\n" "\n " ORVALUME_EXPAT_TEXT " ${_orvalume_license}")
get_target_property(_orvalume_json_include nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_file(ORVALUME_NLOHMANN_JSON_HEADER nlohmann/json.hpp PATHS ${_orvalume_json_include} NO_DEFAULT_PATH)
file(STRINGS "${ORVALUME_NLOHMANN_JSON_HEADER}" _orvalume_json_copyright
    REGEX "SPDX-FileCopyrightText: [0-9-]+ Niels Lohmann" LIMIT_COUNT 1)
string(REGEX REPLACE ".*SPDX-FileCopyrightText: ([0-9-]+ Niels Lohmann).*" "\\1"
    ORVALUME_NLOHMANN_JSON_COPYRIGHT "${_orvalume_json_copyright}")
if(NOT ORVALUME_NLOHMANN_JSON_COPYRIGHT)
    message(FATAL_ERROR "No copyright line in ${ORVALUME_NLOHMANN_JSON_HEADER}")
endif()
set(ORVALUME_NLOHMANN_JSON_VERSION "${nlohmann_json_VERSION}")
configure_file(data/deb/copyright.in ${_orvalume_generated}/copyright @ONLY)
install(FILES ${_orvalume_generated}/copyright ${_orvalume_generated}/changelog.gz
    DESTINATION ${_orvalume_doc})
