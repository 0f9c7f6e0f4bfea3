# Tests of the cross build run under wine through a wrapper in the build folder that
# also puts Qt's DLLs and plugins within reach (the programs find them beside
# themselves only once installed).
if(CMAKE_CROSSCOMPILING)
  set(QUORB_TEST_WINEPATH "")
  set(QUORB_TEST_QT_PLUGINS "")
  if(QUORB_GUI)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
    get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
    set(QUORB_TEST_WINEPATH "Z:${qt_bin}")
    set(QUORB_TEST_QT_PLUGINS "Z:${qt_bin}/../plugins")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/wine-run.sh CONTENT [[#!/bin/sh
# Made by CMake: the build's tests under wine, with Qt within reach.
export QUORB_WINEPATH="@QUORB_TEST_WINEPATH@"
export QUORB_WINEPREFIX="${QUORB_WINEPREFIX:-@CMAKE_BINARY_DIR@/wine}"
[ -n "@QUORB_TEST_QT_PLUGINS@" ] && export QT_PLUGIN_PATH="@QUORB_TEST_QT_PLUGINS@"
exec "@CMAKE_CURRENT_LIST_DIR@/wine-run.sh" "$@"
]] @ONLY)
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
