# Builds the Windows .zip with CPack and checks that it holds carpet.exe, LICENSE.txt and
# README.txt, all at the top level; that carpet.exe is the program `cmake --install --strip`
# installs; and that LICENSE.txt is the licence with Windows line ends.
# Usage: cmake -DBUILD=dir -DWORK=dir -DCPACK=cpack -DLICENSE=file -P zip_package.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# strip stamps a PE file with the time it runs, unless SOURCE_DATE_EPOCH names one: fixed here
# (to the release date), two strips of the same program give the same bytes.
set(ENV{SOURCE_DATE_EPOCH} 1797897600)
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
string(REGEX MATCHALL "[^\n]+" entries "${list}")
list(SORT entries)
if(NOT entries STREQUAL "LICENSE.txt;README.txt;carpet.exe")
  message(FATAL_ERROR "the archive should hold carpet.exe, LICENSE.txt and README.txt, it holds:\n"
                      "${list}")
endif()

set(unpacked ${WORK}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar x ${zips} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake -E tar x (${rc}): ${err}")
endif()
set(stripped ${WORK}/stripped)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${stripped} --strip
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install --strip (${rc}):\n${out}${err}")
endif()
file(SHA256 ${unpacked}/carpet.exe got)
file(SHA256 ${stripped}/carpet.exe want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "carpet.exe in the archive is not the stripped program")
endif()

# The same text as the licence, every line ended by CR LF: no LF is left without its CR.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files --ignore-eol ${LICENSE}
                        ${unpacked}/LICENSE.txt RESULT_VARIABLE rc)
file(READ ${unpacked}/LICENSE.txt bytes HEX)
string(REGEX REPLACE "(..)" "\\1 " bytes "${bytes}")
string(REPLACE "0d 0a " "" bytes "${bytes}")
if(NOT rc EQUAL 0 OR bytes MATCHES "(^| )0a ")
  message(FATAL_ERROR "LICENSE.txt is not the licence with Windows line ends")
endif()
