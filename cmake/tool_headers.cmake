# CLI11, nlohmann-json and toml11, the header-only packages the developer
# tools use. A cross-build must not see the host's /usr/include as a whole
# (its C library headers would shadow the target's), so there the packages'
# header folders alone are copied into the build tree and offered under the
# packages' own target names. VEMO_TOML11_INCLUDE_DIR names a folder holding
# only toml.hpp and toml/ instead of the system's package.
if(TARGET CLI11::CLI11 AND TARGET nlohmann_json::nlohmann_json AND TARGET toml11::toml11)
  return()
endif()
if(VEMO_TOML11_INCLUDE_DIR)
  add_library(toml11::toml11 INTERFACE IMPORTED GLOBAL)
  set_target_properties(toml11::toml11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VEMO_TOML11_INCLUDE_DIR})
endif()
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  if(NOT VEMO_TOML11_INCLUDE_DIR)
    find_package(toml11 REQUIRED)
  endif()
  return()
endif()

set(VEMO_TOOL_HEADERS_DIR ${CMAKE_BINARY_DIR}/tool-headers)
set(packages "CLI11|CLI/CLI.hpp|CLI" "nlohmann_json|nlohmann/json.hpp|nlohmann")
if(NOT VEMO_TOML11_INCLUDE_DIR)
  list(APPEND packages "toml11|toml.hpp|toml")
endif()
foreach(package IN LISTS packages)
  string(REPLACE "|" ";" parts "${package}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  list(GET parts 2 folder)
  find_path(VEMO_${name}_HOST_INCLUDE ${header} PATHS /usr/include /usr/local/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VEMO_${name}_HOST_INCLUDE)
    message(FATAL_ERROR "${header} not found: install the Debian package "
      "libcli11-dev, nlohmann-json3-dev or libtoml11-dev (scripts/install-deps does)")
  endif()
  file(COPY ${VEMO_${name}_HOST_INCLUDE}/${folder} DESTINATION ${VEMO_TOOL_HEADERS_DIR})
  # toml11 keeps its entry header beside its folder.
  if(NOT header MATCHES "/")
    file(COPY ${VEMO_${name}_HOST_INCLUDE}/${header} DESTINATION ${VEMO_TOOL_HEADERS_DIR})
  endif()
  add_library(${name}::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name}::${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VEMO_TOOL_HEADERS_DIR})
endforeach()
