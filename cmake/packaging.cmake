# Packages of the installed program (CPack).
#
# Windows: an NSIS installer (CPack's NSIS generator with makensis, Debian's nsis package when
# cross-building). It installs per machine into Program Files (administrator rights asked
# for), with the layout of packaged mode (OrvaLume.exe at the top, src/ beside it), a Start-menu
# folder with OrvaLume and the uninstaller, and an entry in the system's list of installed
# programs. The uninstaller ends a running OrvaLume, removes the program, its Start-menu entries
# and the Start-up shortcut that the settings dialog writes ("OrvaLume.lnk" in the Startup
# folder of the user who uninstalls), and keeps the user's settings (%APPDATA%\OrvaLume).
# Both run silently with /S. Installing over an existing installation (a newer version) ends a
# running OrvaLume and replaces its files, and keeps the Start-up shortcut.

# Values reach the generator as written (NSIS paths hold backslashes).
set(CPACK_VERBATIM_VARIABLES TRUE)
set(CPACK_PACKAGE_NAME "OrvaLume")
set(CPACK_PACKAGE_VENDOR "Mervane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Votre assistant de saisie multilingue")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ORVALUME_WEBSITE_URL}")

if(WIN32)
    set(CPACK_GENERATOR "NSIS")
    set(CPACK_PACKAGE_FILE_NAME "OrvaLume-${PROJECT_VERSION}-setup-win64")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY "OrvaLume")
    # One registry key for every version: a newer version's entry among the installed
    # programs replaces the older one's.
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "OrvaLume")
    set(CPACK_PACKAGE_EXECUTABLES "OrvaLume" "OrvaLume")
    set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    set(CPACK_NSIS_PACKAGE_NAME "OrvaLume")
    set(CPACK_NSIS_DISPLAY_NAME "OrvaLume")
    # Through the defines: the generator's own branding option trims, which makensis refuses
    # outside Windows.
    set(CPACK_NSIS_DEFINES "BrandingText \"OrvaLume ${PROJECT_VERSION}\"")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "OrvaLume.exe")
    set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/src/assets/logo.ico")
    set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/src/assets/logo.ico")
    set(CPACK_NSIS_URL_INFO_ABOUT "${ORVALUME_WEBSITE_URL}")
    set(CPACK_NSIS_HELP_LINK "${ORVALUME_WEBSITE_URL}/contact/")
    # An installation over an existing one replaces the files in place; running the old
    # uninstaller first would also remove the user's start-with-Windows shortcut.
    set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL OFF)
    set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
    set(CPACK_NSIS_MODIFY_PATH OFF)
    set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
    # A 64-bit installer and uninstaller, like the program (and what a 64-bit-only wine runs).
    # makensis chooses the target from a script command ("Target amd64-unicode") that has to
    # come before the generated script; the generator's extra arguments cannot carry a space,
    # so a cross build calls makensis through a small wrapper that adds it.
    if(CMAKE_HOST_UNIX)
        find_program(ORVALUME_MAKENSIS makensis)
        if(ORVALUME_MAKENSIS)
            set(_makensis_wrapper "${CMAKE_BINARY_DIR}/makensis-amd64")
            file(CONFIGURE OUTPUT "${_makensis_wrapper}" CONTENT
                "#!/bin/sh\nexec \"${ORVALUME_MAKENSIS}\" \"-XTarget amd64-unicode\" \"$@\"\n" @ONLY)
            file(CHMOD "${_makensis_wrapper}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
            set(CPACK_NSIS_EXECUTABLE "${_makensis_wrapper}")
        endif()
    endif()

    # A running OrvaLume holds its executable open: it is ended before files are replaced or
    # removed.
    set(_orvalume_end_running [=[
  nsExec::Exec 'taskkill /F /IM OrvaLume.exe'
  Pop $0
  Sleep 500]=])
    set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "${_orvalume_end_running}")
    # The Start-up shortcut lies in the per-user Startup folder, whatever the installation's
    # shell context; the context of an all-users installation is restored afterwards.
    set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${_orvalume_end_running}
  SetShellVarContext current
  Delete \"$SMSTARTUP\\OrvaLume.lnk\"
  UserInfo::GetAccountType
  Pop $0
  StrCmp $0 \"Admin\" orvalume_all_users 0
  StrCmp $0 \"Power\" orvalume_all_users orvalume_context_done
  orvalume_all_users:
  SetShellVarContext all
  orvalume_context_done:")
endif()

include(CPack)
