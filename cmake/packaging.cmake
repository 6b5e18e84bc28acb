# Packages of the build made by CPack: a .deb of the Linux build, a .zip of the Windows build,
# and the licence and documents that go into each.
include(${CMAKE_CURRENT_LIST_DIR}/gzip.cmake)

set(CARPET_MAINTAINER "carpet developers <carpet-devel@lists.carpet.invalid>")
set(CPACK_PACKAGE_NAME carpet)
set(CPACK_PACKAGE_VENDOR "The carpet developers")
set(CPACK_PACKAGE_CONTACT "${CARPET_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Packages hold the stripped program, as `cmake --install --strip` installs it.
set(CPACK_STRIP_FILES ON)
# The directories made for the package are 0755 whatever the umask of the one who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(package_dir ${PROJECT_BINARY_DIR}/package)

if(WIN32)
  # The .zip: carpet.exe at the archive's top level beside the licence and a short README, to
  # unpack anywhere and run. The program links no DLLs beyond the system's, so nothing else
  # goes in. The text files have Windows line ends, for every editor there.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${package_dir}/LICENSE.txt @ONLY
                 NEWLINE_STYLE WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/resources/README-windows.txt.in ${package_dir}/README.txt
                 @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${package_dir}/LICENSE.txt ${package_dir}/README.txt DESTINATION .)

  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_GENERATOR ZIP)
  include(CPack)
  return()
endif()

# The .deb. Its documents: the licence as a machine-readable Debian copyright file, and a
# changelog of this native package, dated with the release.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(copyright_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n\n(Permission is hereby granted)" "\\1" license_text "${license}")
string(STRIP "${license_text}" license_text)
# In a copyright file every line of the text starts with a space, and an empty line is " .".
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(WRITE ${package_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${CARPET_MAINTAINER}

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${license_text}
")

# The changelog's date is the release date in the form of RFC 5322, at midnight UTC.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${CARPET_RELEASE_DATE}")
math(EXPR year "${CMAKE_MATCH_1}")
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")
# The day of the week by Sakamoto's method, 0 for Sunday.
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR month_index "${month} - 1")
list(GET month_offsets ${month_index} offset)
set(y ${year})
if(month LESS 3)
  math(EXPR y "${y} - 1")
endif()
math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET weekday_names ${weekday} weekday_name)
list(GET month_names ${month_index} month_name)
set(changelog_date "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/resources/changelog.in ${package_dir}/changelog @ONLY)
carpet_gzip(carpet_changelog ${package_dir}/changelog)

install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The extended description, after the summary line.
set(CPACK_PACKAGE_DESCRIPTION
    "carpet opens one small window with a push button. Each press of the button
draws a Sierpinski carpet four levels deep straight onto the window: one
outlined outer square and 585 white centre squares with black outlines.

The picture lives only on the screen; nothing redraws it when the window is
repainted. The program draws through the windowing system itself, with no
toolkit.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps reads the package's library dependencies off the program. The D-Bus library
# of the accessibility bridge is opened at run time, which it cannot see: the program runs
# without it, only without accessibility.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libsystemd0)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
