# wayland_protocol(var xml [LOADED]): generates the client header and the glue code of a Wayland
# protocol at build time, into protocols/ of the current binary dir, and appends both files to
# var. The glue is C, built without warnings: they are for our own code. With LOADED they go into
# protocols-loaded/ instead, and the header includes only libwayland's core header, for code that
# opens libwayland itself and sends the header's calls through its own table.
find_package(PkgConfig REQUIRED)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR OR NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "Wayland needs wayland-protocols and wayland-scanner (libwayland-bin)")
endif()

function(wayland_protocol var xml)
  cmake_parse_arguments(arg "LOADED" "" "" ${ARGN})
  get_filename_component(name ${xml} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  set(options "")
  if(arg_LOADED)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols-loaded)
    set(options --include-core-only)
  endif()
  set(header ${dir}/${name}-client-protocol.h)
  set(code ${dir}/${name}-protocol.c)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WAYLAND_SCANNER} ${options} client-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    COMMENT "Generating the ${name} protocol"
    VERBATIM)
  set_source_files_properties(${code} PROPERTIES COMPILE_OPTIONS "-w")
  set(${var} ${${var}} ${header} ${code} PARENT_SCOPE)
endfunction()
