# Testing a cross-build: GoogleTest compiled from source with the target's
# compiler, and every test program run through an emulator (Wine for
# Windows). Included from the top-level CMakeLists.txt.

# Debian's package googletest ships the sources; only the host build of it
# comes prebuilt. Built inside this build folder, so a rebuild reuses it.
set(VEMO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross-build")
if(NOT EXISTS ${VEMO_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VEMO_GTEST_SOURCE_DIR}: install the package googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${VEMO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

if(WIN32 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VEMO_WINE wine REQUIRED)
  # The Wine prefix of this build: 32-bit, made fresh by scripts/cross-build.
  set(VEMO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix the tests run in")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# The test programs list their tests when ctest runs, through the emulator,
# not while building (the build machine may have no emulator running).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
