// The one interface a canvas draws through. A raster, an X11 window and a Win32 window each
// provide one; the origin and the clipping are fixed when the context is made.
#pragma once

#include <cstdint>

#include "paint/graphics.h"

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
