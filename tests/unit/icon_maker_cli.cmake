# icon-maker's command line. Without ICOTOOL: the exit codes, the one-line messages and the
# files it writes. With ICOTOOL: the icon it writes, as icoutils' icotool lists it.
# Run with -DMAKER=<icon-maker> -DWORK=<scratch dir> [-DICOTOOL=<icotool>].
include(${CMAKE_CURRENT_LIST_DIR}/tool_output.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/out)

if(DEFINED ICOTOOL)
  execute_process(COMMAND ${MAKER} ${WORK}/out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "icon-maker failed with ${rc}")
  endif()
  execute_process(COMMAND ${ICOTOOL} -l ${WORK}/out/carpet.ico
                  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
  set(expected "")
  set(index 1)
  foreach(size 256 128 64 48 32 16)
    string(APPEND expected "--icon --index=${index} --width=${size} --height=${size} "
                           "--bit-depth=32 --palette-size=0\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(NOT rc EQUAL 0 OR NOT errors STREQUAL "" OR NOT listing STREQUAL expected)
    message(FATAL_ERROR "icotool -l gave (${rc}):\n${listing}${errors}\nexpected:\n${expected}")
  endif()
  return()
endif()

# Runs icon-maker with the given arguments and expects exit code 2 with one line on stderr.
function(expect_failure)
  execute_process(COMMAND ${MAKER} ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT out STREQUAL "" OR NOT err MATCHES "^icon-maker: [^\n]+\n$")
    message(FATAL_ERROR "icon-maker ${ARGN}: expected exit 2 and one line on stderr, got "
                        "${rc}, stdout '${out}', stderr '${err}'")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

expect_failure()
expect_failure(${WORK}/out extra)
expect_failure(--bogus)
expect_failure(${WORK}/missing)
file(WRITE ${WORK}/plain-file "")
expect_failure(${WORK}/plain-file)
# Output files that cannot be written: a directory stands where a file must go.
file(MAKE_DIRECTORY ${WORK}/png-blocked/carpet-48.png ${WORK}/ico-blocked/carpet.ico
     ${WORK}/runs-blocked/carpet-icon.runs)
expect_failure(${WORK}/png-blocked)
expect_failure(${WORK}/ico-blocked)
expect_failure(${WORK}/runs-blocked)

expect_info(${MAKER} icon-maker)
# A device where a file goes is written into, and a full one ends the run with the reason.
file(MAKE_DIRECTORY ${WORK}/device)
make_full_device(${WORK}/device/carpet-48.png made)
if(made)
  expect_failure(${WORK}/device)
  if(NOT err STREQUAL "icon-maker: ${WORK}/device/carpet-48.png: write error: No space left on device\n")
    message(FATAL_ERROR "icon-maker into a full device: '${err}'")
  endif()
  expect_full_device(${WORK}/device/carpet-48.png "icon-maker")
endif()

execute_process(COMMAND ${MAKER} ${WORK}/out RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "icon-maker: exit ${rc}, stdout '${out}', stderr '${err}'")
endif()
set(expected carpet.ico carpet-icon.runs)
set(raw_size 0)
foreach(size 16 32 48 64 128 256)
  list(APPEND expected carpet-${size}.png)
  math(EXPR raw_size "${raw_size} + 4 * (2 + ${size} * ${size})")
endforeach()
file(GLOB written RELATIVE ${WORK}/out ${WORK}/out/*)
list(SORT written)
list(SORT expected)
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "icon-maker wrote '${written}', expected '${expected}'")
endif()
# The icon as runs: width and height, the colours, then the runs, of each size largest first;
# the X11 tests check every pixel of it on a window. Here: it starts with 256 x 256 (256 in
# LEB128 is 80 02) and is far smaller than the raw pixels would be: a few colours and short runs
# take about a byte a run.
file(SIZE ${WORK}/out/carpet-icon.runs got_size)
file(READ ${WORK}/out/carpet-icon.runs head LIMIT 4 HEX)
math(EXPR limit "${raw_size} / 16")
if(NOT got_size LESS limit OR NOT head STREQUAL "80028002")
  message(FATAL_ERROR "carpet-icon.runs: ${got_size} bytes starting ${head}, expected fewer than ${limit} starting 256 x 256")
endif()

# Expects each of the named files in dir to be the same as the full run's.
function(expect_whole_files dir names when)
  foreach(name IN LISTS names)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${dir}/${name} ${WORK}/out/${name}
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "icon-maker ${when} left a partial or mixed ${name}")
    endif()
  endforeach()
endfunction()

# A disk that fills up part way: every file is written whole or not at all, so each file left
# is the same as in the full run above and no temporary file remains. The limit on the size of
# a file stands in for the full disk (bash counts it in KiB); the signal it raises is ignored
# so that the write fails with an error instead.
foreach(kib 1 2 64)
  set(dir ${WORK}/full-${kib})
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND bash -c "trap '' XFSZ; ulimit -f ${kib}; exec \"$0\" \"$1\""
                          ${MAKER} ${dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^icon-maker: [^\n]+\n$")
    message(FATAL_ERROR "icon-maker on a disk full at ${kib} KiB: exit ${rc}, stderr '${err}'")
  endif()
  file(GLOB left RELATIVE ${dir} ${dir}/*)
  expect_whole_files(${dir} "${left}" "on a disk full at ${kib} KiB")
endforeach()

# Several makers writing the same directory at once, as two targets of a parallel build may:
# each succeeds, every file is whole and no temporary file remains. execute_process runs its
# commands at the same time, as a pipeline.
set(dir ${WORK}/together)
file(MAKE_DIRECTORY ${dir})
foreach(round RANGE 1 5)
  execute_process(COMMAND ${MAKER} ${dir} COMMAND ${MAKER} ${dir} COMMAND ${MAKER} ${dir}
                  COMMAND ${MAKER} ${dir}
                  RESULTS_VARIABLE codes ERROR_VARIABLE err)
  if(NOT codes STREQUAL "0;0;0;0" OR NOT err STREQUAL "")
    message(FATAL_ERROR "icon-makers at once: exits ${codes}, stderr '${err}'")
  endif()
endforeach()
file(GLOB written RELATIVE ${dir} ${dir}/*)
list(SORT written)
if(NOT written STREQUAL expected)
  message(FATAL_ERROR "icon-makers at once left '${written}', expected '${expected}'")
endif()
expect_whole_files(${dir} "${written}" "with others at once")
