# carpet_public_headers(target header...): the headers of src/ that the target's users may
# include, and the only ones of src/ they see. Each header, named relative to src/ (a glob may
# stand for several), is linked at configure time into ${CMAKE_BINARY_DIR}/include/<target>/
# under the same path, and that folder is the target's include directory: users keep writing
# #include "paint/canvas.h", and a header of a target they do not link is not found. The links
# point at the sources, so an edit is seen at once; a header added to a globbed folder makes the
# build configure again.
function(carpet_public_headers target)
  set(src ${PROJECT_SOURCE_DIR}/src)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(pattern IN LISTS ARGN)
    file(GLOB headers RELATIVE ${src} CONFIGURE_DEPENDS ${src}/${pattern})
    if(NOT headers)
      message(FATAL_ERROR "carpet_public_headers(${target}): no header of src/ is ${pattern}")
    endif()
    foreach(header IN LISTS headers)
      get_filename_component(folder ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder})
      file(CREATE_LINK ${src}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
