# The include graph of src/: every file's #include "..." lines, resolved against the file's own
# folder and then against src/. Fails when a file includes a layer above its own, when a back
# end includes anything but its own folder, the drawing layer and the platform interface, when
# portable code includes a back end, or when files or layers include each other in a cycle.
#   cmake -DSRC=<src dir> -P include_graph.cmake
cmake_minimum_required(VERSION 3.25)

# The layers from the bottom up; a file may include its own layer and the ones below it. The
# first pattern that a file's path (relative to src/) matches gives its layer.
set(layers
  text                  "^text/"
  carpet                "^carpet/"
  paint                 "^paint/"
  formstream            "^formstream/"
  platform              "^platform/platform\\.h$"
  forms.components      "^forms/(components\\.(h|cpp)|exit_codes\\.h)$"
  forms.published       "^forms/published\\.h$"
  forms.property_reader "^forms/property_reader\\.(h|cpp)$"
  forms.controls        "^forms/controls\\.(h|cpp)$"
  forms.loader          "^forms/form_loader\\.(h|cpp)$"
  forms.application     "^forms/application\\.(h|cpp)$"
  unit1                 "^unit1\\.(h|cpp)$"
  command_line          "^command_line(_ignored)?\\.(h|cpp)$"
  main                  "^main\\.cpp$")
# Beside the stack: each folder under platform/ is a back end, but for the helper folders, which
# hold code several back ends share (a system library's set-up) and count with the shared
# headers; the other headers directly in platform/ are shared by the back ends (what each
# exports, pure helpers); the other files there pick a back end at run time. A back end may
# include its own folder, paint/, the interface and the shared headers and helpers; the chooser
# may include the back ends as well. Nothing of the stack includes any of them.
set(helper_pattern "^platform/(fontconfig|widgets|atspi)/")
set(backend_pattern "^platform/([^/]+)/")
set(shared_pattern "^platform/[^/]+\\.h$")
set(chooser_pattern "^platform/[^/]+$")
set(backend_may_include text paint platform platform.shared)

get_filename_component(SRC "${SRC}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "SRC=${SRC} is not a directory")
endif()

set(rank 0)
set(layer_names "")
list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET layers ${i} name)
  list(GET layers ${j} pattern)
  list(APPEND layer_names ${name})
  set(pattern_${name} "${pattern}")
  set(rank_${name} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

function(layer_of path out)
  foreach(name IN LISTS layer_names)
    if(path MATCHES "${pattern_${name}}")
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(path MATCHES "${helper_pattern}")
    set(${out} "platform.shared" PARENT_SCOPE)
  elseif(path MATCHES "${backend_pattern}")
    set(${out} "backend.${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "${shared_pattern}")
    set(${out} "platform.shared" PARENT_SCOPE)
  elseif(path MATCHES "${chooser_pattern}")
    set(${out} "chooser" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
list(SORT files)
set(file_nodes "")
set(layer_nodes "")
foreach(file IN LISTS files)
  layer_of("${file}" from_layer)
  if(from_layer STREQUAL "")
    problem("${file}: in no layer; give it one in tests/structure/include_graph.cmake")
    continue()
  endif()
  list(APPEND file_nodes "${file}")
  list(APPEND layer_nodes "${from_layer}")
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    if(dir AND EXISTS "${SRC}/${dir}/${included}")
      set(target "${dir}/${included}")
    elseif(EXISTS "${SRC}/${included}")
      set(target "${included}")
    else()
      continue()  # a system header, or one generated at build time
    endif()
    cmake_path(NORMAL_PATH target)
    list(APPEND file_edges_${file} "${target}")
    layer_of("${target}" to_layer)
    if(to_layer STREQUAL "" OR to_layer STREQUAL from_layer)
      continue()
    endif()
    list(APPEND layer_edges_${from_layer} "${to_layer}")
    set(bad "")
    if(from_layer MATCHES "^backend\\." OR from_layer STREQUAL "platform.shared")
      if(NOT to_layer IN_LIST backend_may_include)
        set(bad "a back end includes only its own folder, paint/ and the headers of platform/")
      endif()
    elseif(from_layer STREQUAL "chooser")
      if(NOT to_layer MATCHES "^backend\\." AND NOT to_layer IN_LIST backend_may_include)
        set(bad "the back-end chooser includes only back ends, paint/ and the headers of platform/")
      endif()
    elseif(to_layer MATCHES "^backend\\.|^chooser$|^platform\\.shared$")
      set(bad "portable code includes no back end, and of platform/ only platform.h")
    elseif(rank_${to_layer} GREATER rank_${from_layer})
      set(bad "${from_layer} includes ${to_layer}, a layer above it")
    endif()
    if(bad)
      problem("${file}: includes \"${included}\": ${bad}")
    endif()
  endforeach()
endforeach()

# Cycles: take away, again and again, every node that includes nothing still left and every
# node that nothing left includes; what stays lies on a cycle or between two.
function(find_cycles kind nodes edge_prefix)
  set(left ${nodes})
  list(REMOVE_DUPLICATES left)
  list(LENGTH left count)
  while(count GREATER 0)
    set(included "")
    foreach(node IN LISTS left)
      foreach(target IN LISTS ${edge_prefix}${node})
        if(NOT target STREQUAL node AND target IN_LIST left)
          list(APPEND included "${target}")
          set(includes_${node} TRUE)
        endif()
      endforeach()
    endforeach()
    set(next "")
    foreach(node IN LISTS left)
      if(includes_${node} AND node IN_LIST included)
        list(APPEND next "${node}")
      endif()
      unset(includes_${node})
    endforeach()
    list(LENGTH next next_count)
    if(next_count EQUAL count)
      break()
    endif()
    set(left ${next})
    set(count ${next_count})
  endwhile()
  if(count GREATER 0)
    list(JOIN left ", " names)
    set(problems "${problems}  ${kind} on or between cycles of includes: ${names}\n" PARENT_SCOPE)
  endif()
endfunction()
find_cycles("files" "${file_nodes}" file_edges_)
find_cycles("layers" "${layer_nodes}" layer_edges_)

string(LENGTH "${problems}" problems_length)
if(problems_length GREATER 0)
  message(FATAL_ERROR "The include graph of ${SRC} breaks the layering:\n${problems}")
endif()
list(LENGTH file_nodes file_count)
message(STATUS "${file_count} files of ${SRC}: no cycle, no include of a layer above")
