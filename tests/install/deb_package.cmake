# Builds the .deb with CPack, unpacks it with dpkg -x into a scratch root and checks that its
# dependencies name the X libraries the program links, that it holds the program with its desktop
# files, and that the unpacked program runs: one press on a private X server.
# Usage: cmake -DBUILD=dir -DWORK=dir -DDPKG_DEB=dpkg-deb -DCPACK=cpack -DSHOT=carpet-shot -P deb_package.cmake
if(NOT DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb not found")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${WORK}/out
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs ${WORK}/out/*.deb)
list(LENGTH debs count)
if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB (${rc}) made '${debs}':\n${out}${err}")
endif()

execute_process(COMMAND ${DPKG_DEB} -f ${debs} Package Depends RESULT_VARIABLE rc
                OUTPUT_VARIABLE fields ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -f (${rc}): ${err}")
endif()
foreach(want "Package: carpet\n" "Depends: [^\n]*libx11-6" "Depends: [^\n]*libxft2")
  if(NOT fields MATCHES "${want}")
    message(FATAL_ERROR "the package's fields lack '${want}':\n${fields}")
  endif()
endforeach()

set(root ${WORK}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${root} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x (${rc}): ${err}")
endif()
foreach(file usr/bin/carpet usr/share/applications/carpet.desktop
             usr/share/icons/hicolor/256x256/apps/carpet.png usr/share/man/man1/carpet.1)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()

execute_process(COMMAND ${SHOT} ${WORK}/shot.png -- ${root}/usr/bin/carpet RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/shot.png)
  message(FATAL_ERROR "the packaged program did not run (${rc}):\n${out}${err}")
endif()
