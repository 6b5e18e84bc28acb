# Installs the build stripped, with DESTDIR under the prefix /usr, and checks what lands: exactly
# the program (stripped, and no larger than SIZE_LIMIT bytes if given), its accessibility module
# (stripped, not executable, where the program looks for it), its desktop entry and
# metainfo named by the application id, its icon in each size, its compressed manual page, its
# licence and changelog; a desktop entry that desktop-file-validate passes and that names the
# window's class; metainfo that appstreamcli passes, that names the entry and carries this
# version and its release date; and a manual page that man reads without a warning.
# Usage: cmake -DBUILD=dir -DWORK=dir -DAPP_ID=id -DVERSION=x.y.z -DRELEASE_DATE=yyyy-mm-dd
#              -DVALIDATE=desktop-file-validate -DAPPSTREAMCLI=appstreamcli -DMAN=man
#              -DREADELF=readelf -DATSPI_MODULE=lib/carpet/modules/carpet-atspi.so
#              -DATSPI_FROM_BINDIR=../lib/carpet/modules/carpet-atspi.so [-DSIZE_LIMIT=bytes]
#              -P install_layout.cmake
file(REMOVE_RECURSE ${WORK})
set(root ${WORK}/root)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr --strip
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(sizes 16 32 48 64 128 256)
set(expected usr/bin/carpet usr/${ATSPI_MODULE} usr/share/applications/${APP_ID}.desktop
             usr/share/metainfo/${APP_ID}.metainfo.xml usr/share/man/man1/carpet.1.gz
             usr/share/doc/carpet/copyright usr/share/doc/carpet/changelog.gz)
foreach(size IN LISTS sizes)
  list(APPEND expected usr/share/icons/hicolor/${size}x${size}/apps/carpet.png)
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

# Each icon is a PNG of its directory's size (IHDR width and height, big-endian at byte 16).
foreach(size IN LISTS sizes)
  set(png ${root}/usr/share/icons/hicolor/${size}x${size}/apps/carpet.png)
  file(READ ${png} header LIMIT 24 HEX)
  math(EXPR side "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${side}" 2 -1 side)
  string(LENGTH "${side}" digits)
  while(digits LESS 8)
    string(PREPEND side 0)
    math(EXPR digits "${digits} + 1")
  endwhile()
  set(want "89504e470d0a1a0a0000000d49484452${side}${side}")
  if(NOT header STREQUAL want)
    message(FATAL_ERROR "${png} starts ${header}, expected ${want}")
  endif()
endforeach()

set(program ${root}/usr/bin/carpet)
file(SIZE ${program} program_size)
if(SIZE_LIMIT AND program_size GREATER SIZE_LIMIT)
  message(FATAL_ERROR "the stripped program is ${program_size} bytes, more than ${SIZE_LIMIT}")
endif()
execute_process(COMMAND ${READELF} -S -W ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE sections
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR sections MATCHES "\\.symtab|\\.debug_")
  message(FATAL_ERROR "the installed program is not stripped (${rc}${err}):\n${sections}")
endif()
# The program opens its module at ATSPI_FROM_BINDIR from its own folder.
set(module ${root}/usr/bin/${ATSPI_FROM_BINDIR})
cmake_path(NORMAL_PATH module)
if(NOT module STREQUAL "${root}/usr/${ATSPI_MODULE}")
  message(FATAL_ERROR "the program looks for its module at ${module}, not at usr/${ATSPI_MODULE}")
endif()
file(READ ${module} module_head LIMIT 4 HEX)
execute_process(COMMAND ${READELF} -S -W ${module} RESULT_VARIABLE rc OUTPUT_VARIABLE sections
                ERROR_VARIABLE err)
if(NOT module_head STREQUAL "7f454c46" OR NOT rc EQUAL 0 OR sections MATCHES "\\.symtab|\\.debug_")
  message(FATAL_ERROR "the module is no stripped ELF object (${rc}${err}):\n${sections}")
endif()
execute_process(COMMAND stat -c %a ${module} OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "644")
  message(FATAL_ERROR "the module's mode is ${mode}, not 644")
endif()

set(entry ${root}/usr/share/applications/${APP_ID}.desktop)
file(STRINGS ${entry} wm_class REGEX "^StartupWMClass=")
if(NOT wm_class STREQUAL "StartupWMClass=Carpet")
  message(FATAL_ERROR "the desktop entry's '${wm_class}' does not name the window class Carpet")
endif()
if(NOT VALIDATE)
  message(FATAL_ERROR "desktop-file-validate not found (desktop-file-utils)")
endif()
execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate (${rc}):\n${out}${err}")
endif()

# validate-tree checks the metainfo, and that the desktop entry it launches is installed.
if(NOT APPSTREAMCLI)
  message(FATAL_ERROR "appstreamcli not found (appstream)")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net ${root} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree (${rc}):\n${out}${err}")
endif()
file(READ ${root}/usr/share/metainfo/${APP_ID}.metainfo.xml metainfo)
foreach(want "<id>${APP_ID}</id>" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
             "<release version=\"${VERSION}\" date=\"${RELEASE_DATE}\">")
  string(FIND "${metainfo}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the metainfo lacks ${want}:\n${metainfo}")
  endif()
endforeach()

# man reads the compressed page itself; its warnings come on stderr.
set(page ${root}/usr/share/man/man1/carpet.1.gz)
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                        ${MAN} --warnings -E UTF-8 -l ${page}
                RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "man --warnings -l carpet.1.gz (${rc}):\n${err}")
endif()
foreach(want "carpet ${VERSION}" "${RELEASE_DATE}" "--version" "EXIT STATUS")
  string(FIND "${text}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the manual page lacks '${want}':\n${text}")
  endif()
endforeach()
