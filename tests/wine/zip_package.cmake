# Builds the Windows .zip with CPack and checks that it holds carpet.exe alone, at the top level,
# and that the file in it is the program that was built.
# Usage: cmake -DBUILD=dir -DWORK=dir -DCPACK=cpack -DPROGRAM=carpet.exe -P zip_package.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CPACK} -G ZIP --config ${BUILD}/CPackConfig.cmake -B ${WORK}/out
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB zips ${WORK}/out/*.zip)
list(LENGTH zips count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G ZIP (${rc}) made '${zips}':\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar t ${zips} RESULT_VARIABLE rc OUTPUT_VARIABLE list
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake -E tar t (${rc}): ${err}")
endif()
if(NOT list STREQUAL "carpet.exe\n")
  message(FATAL_ERROR "the archive should hold carpet.exe alone, it holds:\n${list}")
endif()

set(unpacked ${WORK}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar x ${zips} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake -E tar x (${rc}): ${err}")
endif()
file(SHA256 ${unpacked}/carpet.exe got)
file(SHA256 ${PROGRAM} want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "carpet.exe in the archive is not the program that was built")
endif()
