# Packages of the installed program (CPack).
#
# Windows: an NSIS installer (CPack's NSIS generator with makensis, Debian's nsis package when
# cross-building). It installs per machine into Program Files (administrator rights asked
# for), with the layout of packaged mode (OrvaLume.exe at the top, src/ beside it, the licence
# texts: cmake/windows_program.cmake), a Start-menu folder with OrvaLume and the uninstaller,
# and an entry in the system's list of installed programs. Both run silently with /S.
#
# Installing over an existing installation (a newer version) ends the OrvaLume of the user who
# installs (their session, their account, this installation's OrvaLume.exe: installer_helper,
# tools/windows), replaces the files and starts it again, with that user's rights, when it was
# running; the Start-up shortcut stays. Another account's OrvaLume runs on from its old
# executable, which is moved aside and deleted at the next restart.
#
# The uninstaller ends the uninstalling user's OrvaLume the same way, removes the program, its
# Start-menu entries, the Start-up shortcut that the settings dialog writes ("OrvaLume.lnk" in
# the Startup folder of the user who uninstalls), the one-instance lock file that earlier builds
# left in that user's profile folder (OrvaLume now holds a named mutex instead), the maker's
# registry key once empty and the temporary copy of itself that it runs from; it keeps the
# user's settings (%APPDATA%\OrvaLume).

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

    # The installer's helper (tools/windows/installer_helper.cpp) rides along in the installer and
    # in the uninstaller, unpacked into their temporary plugins folder, which they delete at exit.
    add_executable(orvalume_installer_helper "${PROJECT_SOURCE_DIR}/tools/windows/installer_helper.cpp")
    set_target_properties(orvalume_installer_helper PROPERTIES
        OUTPUT_NAME installer_helper RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
    if(MINGW)
        target_link_options(orvalume_installer_helper PRIVATE -municode $<$<CONFIG:Release,MinSizeRel>:-s>)
    endif()
    set(_helper "${PROJECT_BINARY_DIR}/installer_helper.exe")
    set(_helper_run "\"$PLUGINSDIR\\installer_helper.exe\"")

    # The installing user's OrvaLume holds its executable open: it is ended before the files are
    # replaced, and $OrvaLumeWasRunning remembers it. Another account's OrvaLume keeps the old
    # executable, moved aside (a running executable can be renamed, not replaced).
    set(_orvalume_end_own "
  InitPluginsDir
  File \"/oname=$PLUGINSDIR\\installer_helper.exe\" \"${_helper}\"
  nsExec::ExecToStack '${_helper_run} end-own \"$INSTDIR\\OrvaLume.exe\"'
  Pop $0
  Pop $1
  StrCpy $OrvaLumeWasRunning 0
  StrCmp $0 2 0 +2
  StrCpy $OrvaLumeWasRunning 1
  Delete \"$INSTDIR\\OrvaLume.exe.old\"
  ClearErrors")
    set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "${_orvalume_end_own}
  IfFileExists \"$INSTDIR\\OrvaLume.exe\" 0 orvalume_not_installed
  Rename \"$INSTDIR\\OrvaLume.exe\" \"$INSTDIR\\OrvaLume.exe.old\"
  Delete /REBOOTOK \"$INSTDIR\\OrvaLume.exe.old\"
  orvalume_not_installed:
  ClearErrors")
    # Once the new files are in place: the OrvaLume that was ended starts again, as its user.
    set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  StrCmp $OrvaLumeWasRunning 1 0 orvalume_no_restart
  nsExec::ExecToStack '${_helper_run} start-as-user \"$INSTDIR\\OrvaLume.exe\"'
  Pop $0
  Pop $1
  orvalume_no_restart:")
    # The Start-up shortcut lies in the per-user Startup folder, whatever the installation's
    # shell context, and so does the one-instance lock file that earlier builds left in the
    # profile folder (orvalume-<digest>.lock); the context of an all-users installation is
    # restored afterwards.
    set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${_orvalume_end_own}
  Delete /REBOOTOK \"$INSTDIR\\OrvaLume.exe\"
  SetShellVarContext current
  Delete \"$SMSTARTUP\\OrvaLume.lnk\"
  Delete \"$PROFILE\\orvalume-*.lock\"
  UserInfo::GetAccountType
  Pop $0
  StrCmp $0 \"Admin\" orvalume_all_users 0
  StrCmp $0 \"Power\" orvalume_all_users orvalume_context_done
  orvalume_all_users:
  SetShellVarContext all
  orvalume_context_done:")
    # Top-level script: the variable, and what the uninstaller does once it has succeeded. The
    # maker's key goes when nothing else of the maker's is left in it. The uninstaller runs from
    # a copy of itself in %TEMP%\~nsu*.tmp, which NSIS marks for deletion at the next restart,
    # the folder before the file, so that the folder (not empty yet when its turn comes) would
    # stay: the copy and then its folder are marked again, in that order, and a hidden command
    # started from %TEMP% removes both at once when the uninstaller has ended (ping is its
    # two-second wait).
    string(APPEND CPACK_NSIS_DEFINES "
Var OrvaLumeWasRunning
Function un.onUninstSuccess
  DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"
  StrLen $1 \"$TEMP\\~nsu\"
  StrCpy $0 $EXEDIR $1
  StrCmp $0 \"$TEMP\\~nsu\" 0 orvalume_not_a_copy
  StrCpy $0 $EXEDIR \"\" -4
  StrCmp $0 \".tmp\" 0 orvalume_not_a_copy
  Delete /REBOOTOK \"$EXEPATH\"
  RMDir /REBOOTOK \"$EXEDIR\"
  SetOutPath \"$TEMP\"
  ExecShell \"open\" \"$SYSDIR\\cmd.exe\" '/d /q /c ping -n 3 127.0.0.1 >nul & rd /s /q \"$EXEDIR\"' SW_HIDE
  orvalume_not_a_copy:
FunctionEnd")
endif()

include(CPack)
