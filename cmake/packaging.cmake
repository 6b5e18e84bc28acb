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
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}")

if(WIN32)
  # The .zip: carpet.exe at the archive's top level beside the licence and a short README, to
  # unpack anywhere and run. The program links no DLLs beyond the system's, so nothing else
  # goes in. The text files have Windows line ends, for every editor there.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${package_dir}/LICENSE.txt @ONLY
                 NEWLINE_STYLE WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/resources/README-windows.txt.in ${package_dir}/README.txt
                 @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${package_dir}/LICENSE.txt ${package_dir}/README.txt DESTINATION .)

  string(APPEND CPACK_PACKAGE_FILE_NAME -win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_GENERATOR ZIP)
else()
  # The .deb, with the Debian documents it carries.
  include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
endif()
include(CPack)
