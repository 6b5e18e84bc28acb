# The cross build runs programs on the build machine: the code generators (form compiler, icon
# maker) and the host side of the tests under Wine. They are built from this same source tree with
# the host's compiler, as a nested build with CARPET_TOOLS_ONLY.
include(ExternalProject)

set(CARPET_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
set(host_programs form-compiler icon-maker wine-gui-test)
list(TRANSFORM host_programs PREPEND ${CARPET_HOST_TOOLS_DIR}/ OUTPUT_VARIABLE host_byproducts)

ExternalProject_Add(carpet_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CARPET_HOST_TOOLS_DIR}
  # No toolchain file and a clean compiler choice: this build is for the machine we run on.
  CMAKE_ARGS -DCARPET_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCARPET_WERROR=${CARPET_WERROR}
  INSTALL_COMMAND ""
  # The nested build knows its own dependencies; asking it every time costs a no-op build.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_byproducts}
  USES_TERMINAL_BUILD ON)
