# Runs the Windows programs of a cross-build under Wine: CTest starts every
# test program (and GoogleTest's listing of its tests) through the wrapper
# ${CMAKE_BINARY_DIR}/wine-run. Included before any target is made, since a
# target takes its emulator when it is created.

find_program(VEMO_WINE wine REQUIRED)
# The Wine prefix of this build: 32-bit, made fresh by scripts/cross-build.
set(VEMO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
# Folders where Windows looks for the DLLs that test programs import (the
# PATH of the test processes). A library loaded by bare name with the
# library's own search rules is never taken from these.
set(VEMO_WINE_DLL_DIRS ${CMAKE_BINARY_DIR} CACHE STRING "Folders on the PATH of test programs under Wine")

set(VEMO_WINEPATH "")
foreach(dir ${VEMO_WINE_DLL_DIRS})
  string(REPLACE "/" "\\" dir "Z:${dir}")
  string(APPEND VEMO_WINEPATH "${dir};")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
