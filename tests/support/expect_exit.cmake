# expect_exit(code ARGS...), for the scripts that test a command line: runs ${CLI} ARGS... (for at
# most 60 s) and fails unless it exits with code and, when that is not 0, writes exactly one line
# on stderr, starting with ${CLI_PREFIX} where that is set. Leaves its standard output in `out`
# and its standard error in `err`.
function(expect_exit code)
  get_filename_component(name "${CLI}" NAME)
  execute_process(COMMAND "${CLI}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL code)
    message(FATAL_ERROR "${name} ${ARGN}: exit ${rc}, expected ${code}\n${err}")
  endif()
  if(NOT code EQUAL 0 AND NOT err MATCHES "^${CLI_PREFIX}[^\n]+\n$")
    message(FATAL_ERROR "${name} ${ARGN}: expected one line on stderr, got '${err}'")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
