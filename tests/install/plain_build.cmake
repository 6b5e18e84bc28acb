# Builds without the test libraries, where neither GoogleTest nor Google Benchmark is to be
# found. A packager's build, as the README shows it: the package preset (Release, tests off, no
# -Werror), built in full and installed stripped. It must build without a warning, leave the
# benchmarks out, not turn warnings into errors (the developers' presets do that), and install a
# program of at most SIZE_LIMIT bytes. And ./run's configure of the default preset, on a machine
# with only what ./run installs: it must configure and offer the two programs ./run builds.
# Usage: cmake -DSOURCE=dir -DWORK=dir -DGENERATOR=name -DSIZE_LIMIT=bytes -P plain_build.cmake

# configure(preset dir): configures the preset in dir without the test libraries.
function(configure preset dir)
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} -B ${dir} -G ${GENERATOR}
                          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                          -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
                  WORKING_DIRECTORY ${SOURCE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the ${preset} preset does not configure without the test libraries "
                        "(${rc}):\n${out}${err}")
  endif()
endfunction()

configure(default ${WORK}/run)
# A dry run of each target (make and ninja both take -n) fails where the target is not known.
foreach(target carpet carpet-shot)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/run --target ${target} -- -n
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the default preset without the test libraries has no target ${target}"
                        " (${rc}):\n${out}${err}")
  endif()
endforeach()

configure(package ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --parallel 4
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the package preset failed (${rc}):\n${out}${err}")
endif()
string(REGEX MATCHALL "[^\n]*warning:[^\n]*" warnings "${out}${err}")
if(warnings)
  string(REPLACE ";" "\n" warnings "${warnings}")
  message(FATAL_ERROR "the package preset builds with warnings:\n${warnings}")
endif()

if(NOT EXISTS ${WORK}/carpet OR EXISTS ${WORK}/carpet-bench)
  message(FATAL_ERROR "the build should hold carpet and no benchmark")
endif()
file(READ ${WORK}/compile_commands.json commands)
if(commands MATCHES "-Werror")
  message(FATAL_ERROR "a packager's build compiles with -Werror")
endif()
if(NOT commands MATCHES "-Wall")
  message(FATAL_ERROR "a packager's build should still compile with -Wall")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}/root
                        ${CMAKE_COMMAND} --install ${WORK} --strip
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(program ${WORK}/root/usr/local/bin/carpet)  # under the default prefix
if(NOT rc EQUAL 0 OR NOT EXISTS ${program})
  message(FATAL_ERROR "cmake --install --strip failed (${rc}):\n${out}${err}")
endif()
file(SIZE ${program} program_size)
if(program_size GREATER SIZE_LIMIT)
  message(FATAL_ERROR "the packager's stripped program has ${program_size} bytes, over ${SIZE_LIMIT}")
endif()
