# Built for Windows on Linux, the tests run under Wine: ctest starts each
# through scripts/wine-run.sh, in a prefix of the build's own that a first
# test makes once.
find_program(WINE_PROGRAM wine REQUIRED)
find_program(WINEPATH_PROGRAM winepath REQUIRED)

set(TAVILON_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# Qt's DLLs and the mingw runtime, in Windows form for WINEPATH.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_bin_dir ${qt_core_dll} DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(runtime_dir ${runtime_dll} DIRECTORY)
set(windows_dirs)
foreach(dir ${qt_bin_dir} ${runtime_dir} /usr/x86_64-w64-mingw32/lib)
    get_filename_component(dir ${dir} REALPATH)
    string(REPLACE "/" "\\" dir "Z:${dir}")
    list(APPEND windows_dirs ${dir})
endforeach()
list(JOIN windows_dirs ";" TAVILON_WINEPATH)

configure_file(${PROJECT_SOURCE_DIR}/scripts/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

add_test(NAME wine_prefix
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh ${TAVILON_WINEPREFIX})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
