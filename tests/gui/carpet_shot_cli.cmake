# carpet-shot's command line: a screenshot of the program after a press, and one line and a
# non-zero exit code on failure.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

set(CLI "${SHOT}")
include(${CMAKE_CURRENT_LIST_DIR}/../support/expect_exit.cmake)

expect_exit(0 "${WORK}/carpet.png" -- "${PROGRAM}")
file(READ "${WORK}/carpet.png" signature LIMIT 8 HEX)
file(READ "${WORK}/carpet.png" size OFFSET 16 LIMIT 8 HEX)
# The whole client area, 601 x 483.
if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "00000259000001e3")
  message(FATAL_ERROR "carpet-shot wrote no 601x483 PNG (${signature}, ${size})")
endif()

expect_exit(1 "${WORK}/none.png" -- true)
if(EXISTS "${WORK}/none.png")
  message(FATAL_ERROR "carpet-shot wrote a PNG of a program that showed no window")
endif()
expect_exit(1 "${WORK}/none.png" -- "${WORK}/no-such-program")
expect_exit(2 "${WORK}/none.png")
