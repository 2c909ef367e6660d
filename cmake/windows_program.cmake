# The Windows program: OrvaLume.exe for the GUI subsystem (no console window), with the program
# icon, the application manifest, the version information and the console attachment
# (src/platform/windows/win32_console.cpp), linked as orvalume_windows_link_options says, with a
# link map (OrvaLume.map in the build folder) that the notices are made from
# (tools/windows/third_party_notices.py).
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
    orvalume_windows_link_options(${target})
    if(MINGW)
        target_link_options(${target} PRIVATE "LINKER:-Map=${PROJECT_BINARY_DIR}/OrvaLume.map")
    endif()
endfunction()

# The DLLs that a Windows program of this project loads on its first call into them rather than
# at start, and the functions of each that the static Qt calls: Direct3D (the Direct3D 11 back
# end of Qt's rendering layer, the GPU probe for OpenGL windows), the common dialogs (the
# XP-style file dialog) and what Qt's network module calls (sockets' interfaces, the system's
# proxy settings, TLS and certificates). A widgets program never calls the first ones, and only
# the update check's helper process (src/update/update_check_process.h) calls the others;
# imported, they would be loaded with the program (under wine, wined3d and opengl32 with
# Direct3D, GnuTLS and the certificate stores with the network ones). A function of these DLLs that
# Qt calls and this list lacks brings the DLL back among the imports: the end-to-end suite
# checks that none of them is imported.
set(ORVALUME_DELAY_LOADED
    "d3d9.dll:Direct3DCreate9"
    "d3d11.dll:D3D11CreateDevice"
    "dxgi.dll:CreateDXGIFactory1,CreateDXGIFactory2"
    "comdlg32.dll:GetOpenFileNameW,GetSaveFileNameW"
    # The network module's.
    "winhttp.dll:WinHttpCloseHandle,WinHttpGetDefaultProxyConfiguration,WinHttpGetIEProxyConfigForCurrentUser,WinHttpGetProxyForUrl,WinHttpOpen"
    "bcrypt.dll:BCryptCloseAlgorithmProvider,BCryptDecrypt,BCryptDestroyKey,BCryptEncrypt,BCryptGenerateSymmetricKey,BCryptOpenAlgorithmProvider,BCryptSetProperty"
    "iphlpapi.dll:ConvertInterfaceIndexToLuid,ConvertInterfaceLuidToIndex,ConvertInterfaceLuidToNameW,ConvertInterfaceNameToLuidW,GetAdaptersAddresses,GetNetworkParams"
    "secur32.dll:AcceptSecurityContext,AcquireCredentialsHandleW,ApplyControlToken,DecryptMessage,DeleteSecurityContext,EncryptMessage,FreeContextBuffer,FreeCredentialsHandle,InitSecurityInterfaceW,InitializeSecurityContextW,QueryContextAttributesW"
    "crypt32.dll:CertAddStoreToCollection,CertCloseStore,CertDuplicateCertificateContext,CertFindCertificateInStore,CertFindChainInStore,CertFreeCertificateChain,CertFreeCertificateContext,CertGetCertificateChain,CertOpenStore,CertOpenSystemStoreW,CertVerifyTimeValidity,PFXImportCertStore")

# OFF: the DLLs above are imported as by any program of this Qt (the "before" of the memory
# comparison, bench/windows/memory_before_after.sh).
option(ORVALUME_WINDOWS_DELAY_LOAD "Delay-load Direct3D, the common dialogs and the network DLLs" ON)

# What every Windows program of this project links with (OrvaLume.exe, the bare tray program of
# bench/windows): no symbol table in a release build, and the DLLs above delay-loaded.
function(orvalume_windows_link_options target)
    if(NOT ORVALUME_WINDOWS_DELAY_LOAD)
        if(MINGW)
            target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
        endif()
        return()
    endif()
    if(MSVC)
        foreach(_entry IN LISTS ORVALUME_DELAY_LOADED)
            string(REGEX REPLACE ":.*" "" _dll "${_entry}")
            target_link_options(${target} PRIVATE "/DELAYLOAD:${_dll}")
        endforeach()
        target_link_libraries(${target} PRIVATE delayimp)
        return()
    endif()
    if(NOT MINGW)
        return()
    endif()
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
    # mingw: a delay-import library per DLL (dlltool), and each function made undefined from the
    # start of the link, so that it is taken from that library before the DLL's import library
    # (which comes later, with the Qt libraries that need it) is searched.
    set(_dir "${CMAKE_BINARY_DIR}/delay-imports")
    if(NOT CMAKE_DLLTOOL)
        string(REGEX REPLACE "[^/-]+$" "dlltool" _dlltool_name "${CMAKE_CXX_COMPILER}")
        find_program(CMAKE_DLLTOOL NAMES "${_dlltool_name}" x86_64-w64-mingw32-dlltool dlltool REQUIRED)
    endif()
    set(_libraries "")
    foreach(_entry IN LISTS ORVALUME_DELAY_LOADED)
        string(REGEX REPLACE ":.*" "" _dll "${_entry}")
        string(REGEX REPLACE "^[^:]*:" "" _functions "${_entry}")
        string(REPLACE "," ";" _functions "${_functions}")
        string(REGEX REPLACE "\\.dll$" "" _name "${_dll}")
        set(_def "LIBRARY ${_dll}\nEXPORTS\n")
        foreach(_function IN LISTS _functions)
            string(APPEND _def "${_function}\n")
            target_link_options(${target} PRIVATE "LINKER:-u,${_function}")
        endforeach()
        set(_library "${_dir}/lib${_name}_delayed.a")
        file(CONFIGURE OUTPUT "${_dir}/${_name}.def" CONTENT "${_def}")
        if(NOT EXISTS "${_library}" OR "${_dir}/${_name}.def" IS_NEWER_THAN "${_library}")
            execute_process(
                COMMAND "${CMAKE_DLLTOOL}" --def "${_dir}/${_name}.def" --dllname "${_dll}"
                        --output-delaylib "${_library}"
                RESULT_VARIABLE _result ERROR_VARIABLE _error)
            if(NOT _result EQUAL 0)
                message(FATAL_ERROR "dlltool could not make ${_library}: ${_error}")
            endif()
        endif()
        list(APPEND _libraries "${_library}")
    endforeach()
    target_link_libraries(${target} PRIVATE ${_libraries} delayimp)
endfunction()

# The licence texts an installation carries beside OrvaLume.exe: THIRD-PARTY-NOTICES.txt,
# RELINKING-QT.txt, LICENSE.txt and licenses/ (the LGPL 3.0 and GPL 3.0 texts, the patches to
# Qt), made when the program is installed (and so when the installer is made, after the build)
# from its link map and the static Qt's notices data, into <build>/notices, by
# tools/windows/third_party_notices.py. Only a mingw build has the link map they come from.
function(orvalume_windows_install_notices)
    if(NOT MINGW)
        return()
    endif()
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(_notices "${PROJECT_BINARY_DIR}/notices")
    install(CODE "
        file(REMOVE_RECURSE \"${_notices}\")
        execute_process(
            COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/tools/windows/third_party_notices.py\"
                    generate --build-dir \"${PROJECT_BINARY_DIR}\" --output \"${_notices}\"
            RESULT_VARIABLE _orvalume_notices_result)
        if(NOT _orvalume_notices_result EQUAL 0)
            message(FATAL_ERROR \"The licence notices of OrvaLume.exe could not be made.\")
        endif()")
    install(FILES "${_notices}/LICENSE.txt" "${_notices}/THIRD-PARTY-NOTICES.txt"
                  "${_notices}/RELINKING-QT.txt"
            DESTINATION .)
    install(DIRECTORY "${_notices}/licenses" DESTINATION .)
endfunction()
