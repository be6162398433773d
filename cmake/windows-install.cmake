# `cmake --install` of a Windows build gives a folder that runs as it is:
# tavilon.exe beside the Qt DLLs and plugins it loads, the compiler's
# runtime for a MinGW build, gpgv.exe for the fetch to check signatures
# with, and an empty tools folder for yt-dlp.exe and ffmpeg.exe.
install(TARGETS tavilon RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)
# Tavilon's helper programs go beside it: the fetch (with the network it
# alone loads, see src/) and the gpgv.exe it runs.
set(TAVILON_GPGV_WINDOWS "$ENV{HOME}/.cache/tavilon/gpgv-2.2.40-mingw64" CACHE PATH
    "The folder into which scripts/build-gpgv-windows.sh built gpgv.exe for Windows")
if(NOT EXISTS ${TAVILON_GPGV_WINDOWS}/bin/gpgv.exe)
    message(FATAL_ERROR "No ${TAVILON_GPGV_WINDOWS}/bin/gpgv.exe: build it with "
        "scripts/build-gpgv-windows.sh ${TAVILON_GPGV_WINDOWS}, or give its folder as "
        "TAVILON_GPGV_WINDOWS")
endif()
install(PROGRAMS ${TAVILON_GPGV_WINDOWS}/bin/gpgv.exe DESTINATION .)
if(MINGW)
    foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
        install(FILES ${runtime_dll} DESTINATION .)
    endforeach()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/data/windows/tools-README.txt DESTINATION tools
        RENAME README.txt)
# For the user: how to start, update and uninstall it.
install(FILES ${PROJECT_SOURCE_DIR}/data/windows/README.txt DESTINATION .)

# The licences of what the folder bundles.
get_filename_component(qt_prefix ${Qt6_DIR}/../../.. ABSOLUTE)
install(DIRECTORY ${qt_prefix}/LICENSES/ DESTINATION LICENSES/Qt)
install(FILES ${PROJECT_SOURCE_DIR}/data/windows/Qt-NOTICE.txt DESTINATION LICENSES/Qt
        RENAME NOTICE.txt)
install(DIRECTORY ${TAVILON_GPGV_WINDOWS}/LICENSES/ DESTINATION LICENSES/gnupg)
if(MINGW)
    install(FILES ${PROJECT_SOURCE_DIR}/data/windows/runtime-NOTICE.txt
            DESTINATION LICENSES/runtime RENAME NOTICE.txt)
    install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright
            DESTINATION LICENSES/runtime RENAME gcc-mingw-w64.txt)
    install(FILES /usr/share/doc/mingw-w64-common/copyright
            DESTINATION LICENSES/runtime RENAME mingw-w64.txt)
endif()
