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
  "forms/application.h: includes \"platform/x11/x11.h\": portable code includes no back end, and of platform/ only platform.h"
  "platform/x11/x11.h: includes \"forms/components.h\": a back end includes only its own folder"
  "platform/fontconfig/setup.h: includes \"platform/x11/x11.h\": a back end includes only its own folder"
  "stray.cpp: in no layer"
  "files on or between cycles of includes: forms/application.h, forms/components.h, paint/a.h, paint/b.h, platform/platform.h, platform/x11/x11.h"
  "layers on or between cycles of includes: forms.application, forms.components, backend.x11")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "not reported: ${line}")
  endif()
endforeach()
if(NOT report MATCHES "paint/a.h: includes")
  # paint/a.h -> paint/b.h -> paint/a.h is a cycle inside one layer, reported as a cycle only.
else()
  message(SEND_ERROR "an include within one layer reported as a layering fault:\n${report}")
endif()
