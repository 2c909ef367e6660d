# The Windows program: OrvaLume.exe for the GUI subsystem (no console window), with the program
# icon, the application manifest, the version information and the console attachment
# (src/platform/windows/win32_console.cpp).
#
# The installed layout is the one packaged mode expects on Windows: the executable at the top
# of the installation folder, which is also the resource root (src/config, src/languages,
# src/assets beside it).
set(ORVALUME_COMPANY_NAME "Mervane")
set(ORVALUME_FILE_DESCRIPTION "OrvaLume, assistant de saisie multilingue")

function(orvalume_windows_program target)
    set(_windows_dir "${PROJECT_SOURCE_DIR}/src/platform/windows")
    set(_generated "${CMAKE_CURRENT_BINARY_DIR}/windows_resources")
    set(ORVALUME_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(ORVALUME_ICON_FILE "${PROJECT_SOURCE_DIR}/src/assets/logo.ico")
    set(ORVALUME_MANIFEST_FILE "${_generated}/orvalume.manifest")
    configure_file("${_windows_dir}/orvalume.manifest.in" "${ORVALUME_MANIFEST_FILE}" @ONLY)
    if(MSVC)
        # The linker writes a manifest of its own and merges the target's .manifest sources
        # into it; a second one in the resources would clash with it.
        set(ORVALUME_RC_MANIFEST "")
        target_sources(${target} PRIVATE "${ORVALUME_MANIFEST_FILE}")
    else()
        set(ORVALUME_RC_MANIFEST "1 24 \"${ORVALUME_MANIFEST_FILE}\"")
    endif()
    configure_file("${_windows_dir}/orvalume.rc.in" "${_generated}/orvalume.rc" @ONLY)
    set_source_files_properties("${_generated}/orvalume.rc" PROPERTIES
        OBJECT_DEPENDS "${ORVALUME_ICON_FILE};${ORVALUME_MANIFEST_FILE}")

    target_sources(${target} PRIVATE "${_generated}/orvalume.rc" "${_windows_dir}/win32_console.cpp")
    set_target_properties(${target} PROPERTIES
        WIN32_EXECUTABLE TRUE
        OUTPUT_NAME OrvaLume)
    if(MINGW)
        # The shipped executable carries no symbol table.
        target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
    endif()
endfunction()
