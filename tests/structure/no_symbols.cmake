# Fails when PROGRAM defines or references a symbol whose demangled name matches PATTERN.
#   cmake -DNM=<nm> -DPROGRAM=<file> -DPATTERN=<regex> -P no_symbols.cmake
execute_process(COMMAND ${NM} -C ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols
                ERROR_VARIABLE errors)
if(NOT rc EQUAL 0 OR symbols STREQUAL "")
  message(FATAL_ERROR "${NM} -C ${PROGRAM} failed (${rc}): ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*(${PATTERN})[^\n]*" found "${symbols}")
list(LENGTH found count)
message(STATUS "${count} symbols of ${PROGRAM} match ${PATTERN}")
if(count GREATER 0)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "${PROGRAM} holds what it should not:\n${lines}")
endif()
