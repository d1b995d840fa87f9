# CLI11 and nlohmann-json, the header-only packages the developer tools use.
# A cross-build must not see the host's /usr/include as a whole (its C
# library headers would shadow the target's), so there the two header
# folders alone are copied into the build tree and offered under the
# packages' own target names.
if(TARGET CLI11::CLI11 AND TARGET nlohmann_json::nlohmann_json)
  return()
endif()
if(NOT CMAKE_CROSSCOMPILING)
  find_package(CLI11 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  return()
endif()

set(VEMO_TOOL_HEADERS_DIR ${CMAKE_BINARY_DIR}/tool-headers)
foreach(package IN ITEMS "CLI11|CLI/CLI.hpp|CLI" "nlohmann_json|nlohmann/json.hpp|nlohmann")
  string(REPLACE "|" ";" parts "${package}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  list(GET parts 2 folder)
  find_path(VEMO_${name}_HOST_INCLUDE ${header} PATHS /usr/include /usr/local/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT VEMO_${name}_HOST_INCLUDE)
    message(FATAL_ERROR "${header} not found: install the Debian package "
      "libcli11-dev or nlohmann-json3-dev (scripts/install-deps does)")
  endif()
  file(COPY ${VEMO_${name}_HOST_INCLUDE}/${folder} DESTINATION ${VEMO_TOOL_HEADERS_DIR})
  add_library(${name}::${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name}::${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VEMO_TOOL_HEADERS_DIR})
endforeach()
