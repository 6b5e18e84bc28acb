// What the widgets paint through: a back end's small drawing surface over one of its windows.
// Coordinates are device pixels of the window's client area: the widgets lay themselves out in
// program pixels and place each edge by the scale's rule (paint/scale.h), so that text is measured
// and placed at the size it is drawn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "paint/graphics.h"
#include "paint/scale.h"

namespace platform::widgets {

struct FontMetrics {
  int ascent = 0, height = 0;  // device pixels
};

// The font of captions and messages at the painter's scale.
class TextMeasure {
 public:
  virtual FontMetrics Metrics() const = 0;
  virtual int TextWidth(std::string_view utf8) const = 0;

 protected:
  ~TextMeasure() = default;
};

class Painter : public TextMeasure {
 public:
  // Where program pixels lie in device pixels.
  virtual TScale Scale() const = 0;
  virtual void Fill(const TRect& box, TColor color) = 0;
  // Text with its baseline at y, clipped to clip.
  virtual void Text(int x, int y, std::string_view utf8, TColor color, const TRect& clip) = 0;
  // The error icon, size pixels square, with its top-left corner at (x, y), on the message's
  // background.
  virtual void ErrorIcon(int x, int y, int size) = 0;

 protected:
  ~Painter() = default;
};

// A box of program pixels in device pixels at a scale, each coordinate held within 32 bits.
inline TRect Scaled(const TRect& box, TScale scale) {
  const auto s = [scale](std::int32_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(scale.Edge(v), INT32_MIN, INT32_MAX));
  };
  return {s(box.Left), s(box.Top), s(box.Right), s(box.Bottom)};
}

}  // namespace platform::widgets
