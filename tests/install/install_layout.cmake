# Installs the build with DESTDIR under the prefix /usr and checks what lands: exactly the
# program, its desktop entry, its icon in each size and its manual page, and a desktop entry
# that desktop-file-validate passes and that names the window's class.
# Usage: cmake -DBUILD=dir -DWORK=dir -DVALIDATE=desktop-file-validate -P install_layout.cmake
file(REMOVE_RECURSE ${WORK})
set(root ${WORK}/root)
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
                        ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

set(sizes 16 32 48 64 128 256)
set(expected usr/bin/carpet usr/share/applications/carpet.desktop usr/share/man/man1/carpet.1)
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

set(entry ${root}/usr/share/applications/carpet.desktop)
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
