# The program's command line, run without a display (and no back end forced): --help and
# --version answer on stdout with exit code 0, anything else is one line on stderr and exit
# code 2 before any window is tried, and no arguments at all go on to start the program, which
# then fails for want of a display. CARPET_BACKEND=headless is refused: that back end is the
# tests' own, and the program lists the ones it has.
# Usage: cmake -DPROGRAM=carpet -DVERSION=x.y.z "-DBACKENDS=wayland, x11" -P carpet_cli.cmake
function(run_carpet)
  cmake_parse_arguments(arg "" "" "ENV" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          --unset=CARPET_BACKEND ${arg_ENV} "${PROGRAM}"
                          ${arg_UNPARSED_ARGUMENTS}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect what code)
  if(NOT rc EQUAL code)
    message(FATAL_ERROR "carpet ${what}: exit ${rc}, expected ${code}\n"
                        "stdout: ${out}\nstderr: ${err}")
  endif()
endfunction()

run_carpet(--help)
expect(--help 0)
if(NOT out MATCHES "^usage: carpet \\[--help \\| --version\\]\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "carpet --help printed '${out}' and on stderr '${err}'")
endif()

run_carpet(--version)
expect(--version 0)
if(NOT out STREQUAL "carpet ${VERSION}\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "carpet --version printed '${out}' and on stderr '${err}'")
endif()

foreach(args "--bogus" "-h" "picture.png" "--help;--version" "--version;extra" "a b")
  run_carpet(${args})
  expect("${args}" 2)
  if(NOT out STREQUAL "" OR NOT err MATCHES "^carpet: [^\n]+\n$")
    message(FATAL_ERROR "carpet ${args}: expected one line on stderr and nothing on stdout, "
                        "got '${err}' and '${out}'")
  endif()
endforeach()

# Output that cannot be written is a failure, not a success.
execute_process(COMMAND "${PROGRAM}" --version OUTPUT_FILE /dev/full RESULT_VARIABLE rc
                ERROR_VARIABLE err TIMEOUT 20)
if(NOT rc EQUAL 1 OR NOT err MATCHES "^carpet: [^\n]+\n$")
  message(FATAL_ERROR "carpet --version >/dev/full: exit ${rc}, stderr '${err}'")
endif()

run_carpet()
expect("(no arguments, no display)" 217)
if(NOT err MATCHES "display|compositor")
  message(FATAL_ERROR "carpet without a display should say so, it said '${err}'")
endif()

run_carpet(ENV CARPET_BACKEND=headless)
expect("with CARPET_BACKEND=headless" 217)
if(NOT err MATCHES "unknown back end \"headless\" in CARPET_BACKEND: this program has ${BACKENDS}\n$")
  message(FATAL_ERROR "carpet with CARPET_BACKEND=headless should list ${BACKENDS}, it said '${err}'")
endif()
