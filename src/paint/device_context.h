// The one interface a canvas draws through. A raster, an X11 window and a Win32 window each
// provide one; the origin and the clipping are fixed when the context is made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "paint/graphics.h"
#include "paint/scale.h"

// The pixels a Rectangle figure covers, [Left, Right) x [Top, Bottom) in device pixels; 64-bit,
// so that moving a figure by an origin never overflows.
struct TFigure {
  std::int64_t Left, Top, Right, Bottom;
};

// The figure of Rectangle(left, top, right, bottom) under an origin, with reversed corners
// swapped. Nothing for an empty figure, nor for a single pixel: GDI draws neither.
constexpr std::optional<TFigure> RectangleFigure(std::int32_t left, std::int32_t top,
                                                 std::int32_t right, std::int32_t bottom,
                                                 std::int32_t origin_x, std::int32_t origin_y) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const TFigure f{std::int64_t{left} + origin_x, std::int64_t{top} + origin_y,
                  std::int64_t{right} + origin_x, std::int64_t{bottom} + origin_y};
  if (f.Left >= f.Right || f.Top >= f.Bottom) return std::nullopt;
  if (f.Right - f.Left == 1 && f.Bottom - f.Top == 1) return std::nullopt;
  return f;
}

// A rectangle of device pixels, [Left, Right) x [Top, Bottom): a band of a figure below, or
// what a back end clips to and tells its window system has changed.
struct TDeviceRect {
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr bool Empty() const { return Left >= Right || Top >= Bottom; }
  constexpr std::int64_t Area() const { return Empty() ? 0 : (Right - Left) * (Bottom - Top); }
  constexpr bool Contains(const TDeviceRect& o) const {
    return o.Empty() || (Left <= o.Left && Top <= o.Top && Right >= o.Right && Bottom >= o.Bottom);
  }
  constexpr TDeviceRect Intersect(const TDeviceRect& o) const {
    return {std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
            std::min(Bottom, o.Bottom)};
  }
  // The smallest rectangle holding both.
  constexpr TDeviceRect Union(const TDeviceRect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {std::min(Left, o.Left), std::min(Top, o.Top), std::max(Right, o.Right),
            std::max(Bottom, o.Bottom)};
  }
};

// The filled bands that make a figure on a device at a scale (see paint/scale.h): the inside,
// filled with the brush (empty when the figure is one or two pixels across), then the top,
// bottom, left and right edges, drawn with the pen, each edge the device pixels of one program
// pixel. Every back end fills these, so the pixels agree with the raster at every scale.
struct TFigureBands {
  TDeviceRect Inside;
  TDeviceRect Ring[4];
};
constexpr TFigureBands FigureBands(const TFigure& f, TScale scale) {
  const std::int64_t l = scale.Edge(f.Left), t = scale.Edge(f.Top);
  const std::int64_t r = scale.Edge(f.Right), b = scale.Edge(f.Bottom);
  const std::int64_t l1 = scale.Edge(f.Left + 1), t1 = scale.Edge(f.Top + 1);
  const std::int64_t r1 = scale.Edge(f.Right - 1), b1 = scale.Edge(f.Bottom - 1);
  return {{l1, t1, r1, b1}, {{l, t, r, t1}, {l, b1, r, b}, {l, t, l1, b}, {r1, t, r, b}}};
}

class TDeviceContext {
 public:
  virtual ~TDeviceContext() = default;

  // Makes the pen or brush the one the following figures are drawn with.
  virtual void SelectPen(const TPen& pen) = 0;
  virtual void SelectBrush(const TBrush& brush) = 0;

  // A rectangle as GDI draws it: the figure covers left <= x < right and top <= y < bottom
  // (reversed corners are swapped), its outermost ring of pixels is drawn with the pen and the
  // inside is filled with the brush. An empty figure, or one of a single pixel, draws nothing.
  virtual void Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                         std::int32_t bottom) = 0;
};
