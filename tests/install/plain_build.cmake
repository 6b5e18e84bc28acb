# A packager's build: a plain configure with the tests off and neither GoogleTest nor Google
# Benchmark to be found, built in full. It must build, leave the benchmarks out, and not turn
# warnings into errors (the developers' presets do that).
# Usage: cmake -DSOURCE=dir -DWORK=dir -DGENERATOR=name -P plain_build.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR}
                        -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring without tests failed (${rc}):\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --parallel 4
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building without tests failed (${rc}):\n${out}${err}")
endif()

if(NOT EXISTS ${WORK}/carpet OR EXISTS ${WORK}/carpet-bench)
  message(FATAL_ERROR "the build should hold carpet and no benchmark")
endif()
file(READ ${WORK}/compile_commands.json commands)
if(commands MATCHES "-Werror")
  message(FATAL_ERROR "a plain build compiles with -Werror")
endif()
if(NOT commands MATCHES "-Wall")
  message(FATAL_ERROR "a plain build should still compile with -Wall")
endif()
