# Builds the .deb with CPack, checks it with lintian (no error, no warning), unpacks it with dpkg -x
# into a scratch root and checks that its dependencies name the libraries the back ends open (X11's
# when SHOT is given, Wayland's when WAYLAND is true, libdecor only as a recommendation), that it
# holds the program (no larger than SIZE_LIMIT bytes if given) with its desktop files and Debian
# documents, and that the unpacked program runs: one press on a private X server.
# Usage: cmake -DBUILD=dir -DWORK=dir -DDPKG_DEB=dpkg-deb -DLINTIAN=lintian -DCPACK=cpack
#              -DSHOT=carpet-shot -DWAYLAND=bool -DAPP_ID=id [-DSIZE_LIMIT=bytes]
#              -P deb_package.cmake
if(NOT DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb not found")
endif()
if(NOT LINTIAN)
  message(FATAL_ERROR "lintian not found")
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

# Tags of the levels "error" and "warning" start with E: and W:; infos and pedantic hints pass.
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${debs} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR out MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND ${DPKG_DEB} -f ${debs} Package Depends Recommends RESULT_VARIABLE rc
                OUTPUT_VARIABLE fields ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -f (${rc}): ${err}")
endif()
set(wanted "Package: carpet\n")
if(SHOT)
  list(APPEND wanted "Depends: [^\n]*libx11-6" "Depends: [^\n]*libxft2"
       "Depends: [^\n]*libxrandr2")
endif()
if(WAYLAND)
  list(APPEND wanted "Depends: [^\n]*libwayland-client0" "Depends: [^\n]*libxkbcommon0"
       "Recommends: [^\n]*libdecor-0-0" "Recommends: [^\n]*libdecor-0-plugin-1-cairo")
endif()
foreach(want IN LISTS wanted)
  if(NOT fields MATCHES "${want}")
    message(FATAL_ERROR "the package's fields lack '${want}':\n${fields}")
  endif()
endforeach()
# A window goes without a frame when libdecor is missing: it is no dependency.
if(fields MATCHES "Depends: [^\n]*libdecor")
  message(FATAL_ERROR "the package depends on libdecor, which it only recommends:\n${fields}")
endif()

set(root ${WORK}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${debs} ${root} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x (${rc}): ${err}")
endif()
foreach(file usr/bin/carpet usr/${ATSPI_MODULE} usr/share/applications/${APP_ID}.desktop
             usr/share/metainfo/${APP_ID}.metainfo.xml
             usr/share/icons/hicolor/256x256/apps/carpet.png usr/share/man/man1/carpet.1.gz
             usr/share/doc/carpet/copyright usr/share/doc/carpet/changelog.gz)
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()
file(SIZE ${root}/usr/bin/carpet program_size)
if(SIZE_LIMIT AND program_size GREATER SIZE_LIMIT)
  message(FATAL_ERROR "the packaged program has ${program_size} bytes, over ${SIZE_LIMIT}")
endif()

# The run on X11 needs the X11 back end; a program without one answers --version.
if(NOT SHOT)
  execute_process(COMMAND ${root}/usr/bin/carpet --version RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^carpet ")
    message(FATAL_ERROR "the packaged program did not run (${rc}):\n${out}${err}")
  endif()
  return()
endif()
execute_process(COMMAND ${SHOT} ${WORK}/shot.png -- ${root}/usr/bin/carpet RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WORK}/shot.png)
  message(FATAL_ERROR "the packaged program did not run (${rc}):\n${out}${err}")
endif()
