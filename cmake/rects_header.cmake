# Turns the rectangles of one press, as `carpet-render --rects` prints them (one "l t r b" a
# line), into a C header for the benchmarks' minimal clients, which are C and carry no copy of
# the subdivision.
#   cmake -DINPUT=rects.txt -DOUTPUT=carpet_press.h -P rects_header.cmake
file(STRINGS ${INPUT} lines)
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^(-?[0-9]+) (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)$")
    message(FATAL_ERROR "${INPUT}: not a rectangle: '${line}'")
  endif()
  string(APPEND rows "  {${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no rectangles")
endif()
file(WRITE ${OUTPUT}.tmp
"/* Written by the build from carpet-render --rects: the rectangles of one press, in drawing
   order, in pixels of the paint area. */
struct press_rect {
  int left, top, right, bottom;
};
static const struct press_rect kPress[${count}] = {
${rows}};
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
