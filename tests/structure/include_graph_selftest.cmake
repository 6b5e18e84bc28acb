# The include-graph check on a small tree with one of each fault: it must fail and name each.
#   cmake -DCHECK=<include_graph.cmake> -DSRC=<broken tree> -P include_graph_selftest.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${SRC} -P ${CHECK} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " report "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a broken tree:\n${out}${err}")
endif()
set(expected
  "forms/components.h: includes \"forms/application.h\": forms.components includes forms.application, a layer above it"
  "text/escape.h: includes <paint/a.h>: text includes paint, a layer above it"
  "forms/application.h: includes \"platform/x11/x11.h\": portable code includes no back end, and of platform/ only platform.h"
  "forms/controls.cpp: includes \"platform/widgets/button.h\": portable code includes no back end"
  "platform/x11/x11.h: includes \"forms/components.h\": a back end includes only its own folder"
  "platform/fontconfig/setup.h: includes \"platform/x11/x11.h\": a back end includes only its own folder"
  "stray.cpp: in no layer"
  "platform/loose.cpp: in no layer"
  "platform/loose.h: in no layer"
  "platform/choose/list.cpp: includes \"forms/application.h\": the back-end chooser includes only back ends"
  "files on or between cycles of includes: forms/application.h, forms/components.h, paint/a.h, paint/b.h, platform/platform.h, platform/x11/x11.h"
  "layers on or between cycles of includes: forms.application, forms.components, backend.x11"
  # Modules that include each other: by a .cpp and a .h, with no cycle of files; and by two
  # headers, a cycle of files as well.
  "modules that include each other: platform/x11/x11_seat.h includes \"x11_window.h\" and platform/x11/x11_window.cpp includes \"x11_seat.h\""
  "modules that include each other: paint/a.h includes \"paint/b.h\" and paint/b.h includes \"a.h\""
  # System headers: a windowing system's, a font library's (by macro too) and D-Bus's outside
  # the back ends, and in helper folders whose role they are not.
  "forms/controls.cpp: includes <X11/Xlib.h>: a windowing system's header, for the back ends and their helpers only"
  "unit1.cpp: includes <wayland-client.h>: a windowing system's header"
  "unit1.cpp: includes \"xdg-shell-client-protocol.h\": a windowing system's header"
  "paint/glyphs.cpp: includes <ft2build.h>: a font library's header"
  "paint/glyphs.cpp: includes FT_FREETYPE_H: a font library's header"
  "platform/widgets/button.cpp: includes <X11/keysym.h>: a windowing system's header, which platform/widgets/ may not include"
  "platform/widgets/button.cpp: includes <Windows.h>: a windowing system's header"
  "platform/fontconfig/setup.h: includes <dbus/dbus.h>: a D-Bus library's header, which platform/fontconfig/ may not include")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "not reported: ${line}")
  endif()
endforeach()
# Allowed: a back end's system headers, a helper's of its own roles, an include within one
# layer (paint/a.h -> paint/b.h -> paint/a.h is a cycle of files and of modules, reported as
# those only), a module's .cpp including its .h, and an include one way.
set(allowed
  "platform/x11/x11.h: includes <"
  "platform/x11/x11.h: includes FT_"
  "platform/fontconfig/setup.h: includes <fontconfig/"
  "platform/atspi/bridge.cpp: includes"
  "paint/a.h: includes"
  "modules that include each other: stray"
  "modules that include each other: platform/choose/")
foreach(line IN LISTS allowed)
  string(FIND "${report}" "${line}" at)
  if(NOT at EQUAL -1)
    message(SEND_ERROR "reported though allowed: ${line}")
  endif()
endforeach()
