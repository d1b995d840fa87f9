# GoogleTest for a cross-build, compiled from source with the target's
# compiler. Included from the top-level CMakeLists.txt when testing.

# Debian's package googletest ships the sources; only the host build of it
# comes prebuilt. Built inside this build folder, so a rebuild reuses it.
set(VEMO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross-build")
if(NOT EXISTS ${VEMO_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VEMO_GTEST_SOURCE_DIR}: install the package googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Windows builds of GoogleTest use the system's own threads.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${VEMO_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The test programs list their tests when ctest runs, through the emulator,
# not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
