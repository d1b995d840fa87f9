# vemo_add_component_test(NAME name SCRIPT script.toml COMMAND program [args...]
#                         [OPTIONS vemo-service options...] [JUNIT file]
#                         [TIMEOUT seconds] [LABELS label...]
#                         [WORKING_DIRECTORY dir])
#
# Registers a ctest that runs `vemo-service test --junit FILE SCRIPT --
# COMMAND` against a component: it passes when every step of the script
# passes. SCRIPT is taken relative to the calling folder; COMMAND's first
# word may be a target of the project, which then stands for its file. The
# JUnit report goes to JUNIT (default: NAME.junit.xml in the calling build
# folder), for CI systems that read it. TIMEOUT, LABELS and WORKING_DIRECTORY
# become the test's properties of the same names (the component starts in
# WORKING_DIRECTORY; a relative SCRIPT is still taken from the calling folder).
function(vemo_add_component_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;SCRIPT;JUNIT;TIMEOUT;WORKING_DIRECTORY" "COMMAND;OPTIONS;LABELS")
  if(NOT arg_NAME OR NOT arg_SCRIPT OR NOT arg_COMMAND)
    message(FATAL_ERROR "vemo_add_component_test: NAME, SCRIPT and COMMAND are needed")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vemo_add_component_test: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET VemoClient::vemo-service)
    message(FATAL_ERROR "vemo_add_component_test: VemoClient::vemo-service is not installed (the tools component)")
  endif()
  get_filename_component(script "${arg_SCRIPT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT arg_JUNIT)
    set(arg_JUNIT "${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.junit.xml")
  endif()
  list(POP_FRONT arg_COMMAND program)
  if(TARGET "${program}")
    set(program "$<TARGET_FILE:${program}>")
  endif()
  set(where)
  if(arg_WORKING_DIRECTORY)
    set(where WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  endif()
  add_test(NAME "${arg_NAME}"
    COMMAND VemoClient::vemo-service test --junit "${arg_JUNIT}" ${arg_OPTIONS} "${script}" -- "${program}" ${arg_COMMAND}
    ${where})
  if(arg_TIMEOUT)
    set_tests_properties("${arg_NAME}" PROPERTIES TIMEOUT "${arg_TIMEOUT}")
  endif()
  if(arg_LABELS)
    set_tests_properties("${arg_NAME}" PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()
