# The include graph of src/: every file's #include lines, "..." resolved against the file's own
# folder and then against src/, <...> against src/ only. Fails when a file includes a layer above
# its own, when a back end includes anything but its own folder, the drawing layer and the
# platform interface, when portable code includes a back end or a helper of the back ends, when
# a system library's header that only a back end needs (a windowing system, fonts, D-Bus) is
# included outside the back ends and the helpers of its role, when files or layers include each
# other in a cycle, or when two modules (a .cpp with its .h) include each other.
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
# hold code several back ends share and count with the shared headers, and platform/choose/,
# which picks a back end at run time. Directly in platform/ stand only the interface
# (platform.h) and what each back end exports to the chooser (backends.h), a shared header; a
# helper has a folder of its role. A back end may include its own folder, paint/, the interface
# and the shared headers and helpers; the chooser may include the back ends as well. Nothing of
# the stack includes any of them.
set(backend_pattern "^platform/([^/]+)/")
set(shared_pattern "^platform/backends\\.h$")
set(chooser_pattern "^platform/choose/")
set(backend_may_include text paint platform platform.shared)

# The headers of the system libraries behind the back ends, by role: a back end may include any
# of them, a helper folder those of its roles, nothing else any. An include is matched by the
# name as written when it is no file of src/; Windows names in any case.
set(system_roles windowing fonts bus)
set(system_role_windowing "a windowing system")
set(system_pattern_windowing "^(X11|xcb|xkbcommon)/|^wayland-|-client-protocol\\.h$|^libdecor")
# The Win32 and shell headers of a desktop program, compared in lower case.
set(win32_headers windows windowsx winuser wingdi winbase windef winnt winerror winnls winreg
    commctrl commdlg shellapi shlobj shlwapi uxtheme dwmapi objbase ole2 oleacc uiautomation)
list(JOIN win32_headers "|" win32_names)
set(system_pattern_windowing_nocase "^(${win32_names})\\.h$")
set(system_role_fonts "a font library")
set(system_pattern_fonts "^(ft2build\\.h$|freetype2?/|fontconfig/)|^FT_")  # FT_: a macro include
set(system_role_bus "a D-Bus library")
set(system_pattern_bus "^dbus/|^systemd/sd-bus")

# The helper folders, and the roles of the system headers each may include. widgets/ draws the
# self-drawn controls in program pixels and paints through the back ends: it has none. loader/
# opens system libraries at run time for the back ends that call them; loop/ is the descriptor
# loop they run, plain POSIX. placement/ places the first window on the monitors; fatal/ ends a
# Linux program whose server has gone.
set(helpers fontconfig widgets atspi loader loop placement fatal)
set(helper_roles_fontconfig fonts)
set(helper_roles_widgets "")
set(helper_roles_atspi bus windowing)  # D-Bus, and on X11 a property of the root window
set(helper_roles_loader "")  # the dynamic loader (dlfcn.h) is no system of its own
set(helper_roles_loop "")
set(helper_roles_placement "")
set(helper_roles_fatal "")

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

list(JOIN helpers "|" helper_names)
set(helper_pattern "^platform/(${helper_names})/")

function(layer_of path out)
  foreach(name IN LISTS layer_names)
    if(path MATCHES "${pattern_${name}}")
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(path MATCHES "${helper_pattern}")
    set(${out} "platform.shared" PARENT_SCOPE)
  elseif(path MATCHES "${chooser_pattern}")
    set(${out} "chooser" PARENT_SCOPE)
  elseif(path MATCHES "${backend_pattern}")
    set(${out} "backend.${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "${shared_pattern}")
    set(${out} "platform.shared" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The roles of the system headers the file at path may include.
function(roles_allowed_in path out)
  if(path MATCHES "${helper_pattern}")
    set(${out} "${helper_roles_${CMAKE_MATCH_1}}" PARENT_SCOPE)
  elseif(path MATCHES "${backend_pattern}")
    set(${out} "${system_roles}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The role of the system header included by name, or "" for any other header.
function(role_of_header name out)
  string(TOLOWER "${name}" lower)
  foreach(role IN LISTS system_roles)
    if(name MATCHES "${system_pattern_${role}}")
      set(${out} ${role} PARENT_SCOPE)
      return()
    endif()
    if(DEFINED system_pattern_${role}_nocase AND lower MATCHES "${system_pattern_${role}_nocase}")
      set(${out} ${role} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(problems "")
macro(problem text)
  string(APPEND problems "  ${text}\n")
endmacro()

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
list(SORT files)
set(file_nodes "")
set(layer_nodes "")
set(modules "")
foreach(file IN LISTS files)
  layer_of("${file}" from_layer)
  if(from_layer STREQUAL "")
    problem("${file}: in no layer; give it one in tests/structure/include_graph.cmake")
    continue()
  endif()
  list(APPEND file_nodes "${file}")
  list(APPEND layer_nodes "${from_layer}")
  roles_allowed_in("${file}" roles_allowed)
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    # "..." is looked for beside the file, then in src/; <...> in src/ only; a macro that names
    # the header (#include FT_FREETYPE_H) only by its name.
    set(search "")
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(included "${CMAKE_MATCH_1}")
      set(shown "\"${included}\"")
      if(dir)
        list(APPEND search "${dir}/")
      endif()
      list(APPEND search "/")
    elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(included "${CMAKE_MATCH_1}")
      set(shown "<${included}>")
      set(search "/")
    elseif(line MATCHES "#[ \t]*include[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      set(included "${CMAKE_MATCH_1}")
      set(shown "${included}")
    else()
      continue()
    endif()
    set(target "")
    foreach(prefix IN LISTS search)
      string(REGEX REPLACE "^/" "" candidate "${prefix}${included}")
      if(EXISTS "${SRC}/${candidate}" AND NOT IS_DIRECTORY "${SRC}/${candidate}")
        set(target "${candidate}")
        break()
      endif()
    endforeach()
    if(target STREQUAL "")
      # A system header, or one generated at build time.
      role_of_header("${included}" role)
      if(role AND NOT role IN_LIST roles_allowed)
        if(file MATCHES "${helper_pattern}")
          set(where "which platform/${CMAKE_MATCH_1}/ may not include")
        else()
          set(where "for the back ends and their helpers only")
        endif()
        problem("${file}: includes ${shown}: ${system_role_${role}}'s header, ${where}")
      endif()
      continue()
    endif()
    cmake_path(NORMAL_PATH target)
    list(APPEND file_edges_${file} "${target}")
    # The module (a .cpp with its .h: the path without its extension) this include leads to, and
    # the first include that leads there, for the message.
    string(REGEX REPLACE "\\.[^./]*$" "" from_module "${file}")
    string(REGEX REPLACE "\\.[^./]*$" "" to_module "${target}")
    if(NOT to_module STREQUAL from_module AND NOT to_module IN_LIST module_edges_${from_module})
      list(APPEND modules "${from_module}")
      list(APPEND module_edges_${from_module} "${to_module}")
      list(APPEND module_via_${from_module} "${file} includes ${shown}")
    endif()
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
      problem("${file}: includes ${shown}: ${bad}")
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
# Two modules that include each other, from either's .h or .cpp: one of them must know the other
# only through what it declares itself. Each pair once, named by an include each way.
list(REMOVE_DUPLICATES modules)
foreach(module IN LISTS modules)
  foreach(other IN LISTS module_edges_${module})
    list(FIND module_edges_${other} "${module}" back)
    if(back EQUAL -1 OR NOT module STRLESS other)
      continue()
    endif()
    list(FIND module_edges_${module} "${other}" there)
    list(GET module_via_${module} ${there} via_there)
    list(GET module_via_${other} ${back} via_back)
    problem("modules that include each other: ${via_there} and ${via_back}")
  endforeach()
endforeach()

find_cycles("files" "${file_nodes}" file_edges_)
find_cycles("layers" "${layer_nodes}" layer_edges_)

string(LENGTH "${problems}" problems_length)
if(problems_length GREATER 0)
  message(FATAL_ERROR "The include graph of ${SRC} breaks the layering:\n${problems}")
endif()
list(LENGTH file_nodes file_count)
message(STATUS "${file_count} files of ${SRC}: no cycle, no modules that include each other, "
               "no include of a layer above, no system header outside its back ends")
