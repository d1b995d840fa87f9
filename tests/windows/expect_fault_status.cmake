# Runs PROGRAM through RUN (the emulator) and passes only when it ends with
# the status of an access violation: under Wine the low byte of 0xC0000005.
#
#   cmake -DRUN=wine-run -DPROGRAM=fault_probe.exe -P expect_fault_status.cmake
execute_process(COMMAND ${RUN} ${PROGRAM} RESULT_VARIABLE status)
if(NOT status STREQUAL "5")
  message(FATAL_ERROR "${PROGRAM} faulted on a thread but ended with status '${status}', not 5")
endif()
