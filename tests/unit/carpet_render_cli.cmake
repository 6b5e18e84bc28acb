# carpet-render's command line: outputs and exit codes.
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(CLI "${RENDER}")
set(CLI_PREFIX "carpet-render: ")
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_exit.cmake)

expect_exit(0 --rects)
string(REGEX MATCHALL "[^\n]+\n" lines "${out}")
list(LENGTH lines count)
list(GET lines 0 first)
list(GET lines -1 last)
if(NOT count EQUAL 586 OR NOT first STREQUAL "20 20 460 460\n" OR NOT last STREQUAL "449 449 455 455\n")
  message(FATAL_ERROR "--rects: ${count} lines, first '${first}', last '${last}'")
endif()

expect_exit(0 --png "${WORK}/carpet.png")
file(READ "${WORK}/carpet.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "--png wrote no PNG")
endif()

expect_exit(0 --help)
expect_exit(2)
expect_exit(2 --bogus)
expect_exit(2 --png)
expect_exit(2 --rects extra)
expect_exit(2 --png "${WORK}/no-such-dir/carpet.png")

# Output that cannot be written is a failure that says why, and a device is written into, never
# replaced by a file.
expect_info("${RENDER}" carpet-render)
execute_process(COMMAND "${RENDER}" --rects OUTPUT_FILE /dev/full RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "^carpet-render: standard output: [^\n]*No space left on device\n$")
  message(FATAL_ERROR "--rects >/dev/full: exit ${rc}, stderr '${err}'")
endif()
make_full_device("${WORK}/full" made)
if(made)
  expect_exit(2 --png "${WORK}/full")
  if(NOT err STREQUAL "carpet-render: ${WORK}/full: write error: No space left on device\n")
    message(FATAL_ERROR "--png on a full device: '${err}'")
  endif()
  expect_full_device("${WORK}/full" "--png on a full device")
endif()

# "-" is standard output.
execute_process(COMMAND "${RENDER}" --png - OUTPUT_FILE "${WORK}/stdout.png" RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK}/stdout.png" "${WORK}/carpet.png"
                RESULT_VARIABLE differs)
if(NOT rc EQUAL 0 OR NOT differs EQUAL 0 OR EXISTS "${WORK}/-")
  message(FATAL_ERROR "--png -: exit ${rc}, not the same PNG on standard output")
endif()
