// The Sierpinski carpet, four levels deep, drawn through anything that has a GDI-style
// Rectangle(left, top, right, bottom). Nothing here knows about windows, so the same code draws
// into the form's canvas, an in-memory raster, or a recorder in the tests.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

namespace carpet {

template <class C>
concept RectangleCanvas = requires(C& canvas, std::int32_t v) {
  canvas.Rectangle(v, v, v, v);
};

// Rounds to the nearest integer, halves to even, whatever the floating-point environment says.
// Values beyond the 32-bit range saturate and NaN gives 0, so no input reaches undefined
// behaviour in the conversion.
inline std::int32_t RoundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  const double floor = std::floor(v);
  const double fraction = v - floor;  // exact for every double in the 32-bit range
  auto result = static_cast<std::int64_t>(floor);
  if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0)) ++result;
  return static_cast<std::int32_t>(result);
}

// One third of the way from `near` to `far`. Each term is divided by 3 on its own and the two
// quotients are added; rounding once at the end instead would move some lines by a pixel.
constexpr double OneThird(double near, double far) {
  return (near * 2) / 3 + far / 3;
}

// Draws the centre cell of the 3 x 3 grid over (x1, y1)-(x2, y2) and recurses into the eight outer
// cells, row by row from the top, left to right. Depth 0 or less draws nothing.
template <RectangleCanvas Canvas>
void DrawCarpet(Canvas& canvas, std::int32_t depth, double x1, double y1, double x2, double y2) {
  if (depth < 1) return;
  const double xa = OneThird(x1, x2);
  const double xb = OneThird(x2, x1);
  const double ya = OneThird(y1, y2);
  const double yb = OneThird(y2, y1);
  canvas.Rectangle(RoundHalfEven(xa), RoundHalfEven(ya), RoundHalfEven(xb), RoundHalfEven(yb));
  const std::int32_t next = depth - 1;
  DrawCarpet(canvas, next, x1, y1, xa, ya);
  DrawCarpet(canvas, next, xa, y1, xb, ya);
  DrawCarpet(canvas, next, xb, y1, x2, ya);
  DrawCarpet(canvas, next, x1, ya, xa, yb);
  DrawCarpet(canvas, next, xb, ya, x2, yb);
  DrawCarpet(canvas, next, x1, yb, xa, y2);
  DrawCarpet(canvas, next, xa, yb, xb, y2);
  DrawCarpet(canvas, next, xb, yb, x2, y2);
}

// What one press of the button draws: the outlined outer square, then the carpet inside it.
inline constexpr std::int32_t kDepth = 4;

template <RectangleCanvas Canvas>
void DrawPress(Canvas& canvas) {
  canvas.Rectangle(20, 20, 460, 460);
  DrawCarpet(canvas, kDepth, 20.0, 20.0, 460.0, 460.0);
}

}  // namespace carpet
