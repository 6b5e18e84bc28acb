// The widgets' painter over a window's picture: fills into the image, text through the font, the
// error icon drawn by us at its size.
#pragma once

#include "paint/graphics.h"
#include "platform/widgets/painter.h"
#include "wl_buffer.h"
#include "wl_text.h"

namespace platform::wayland {

inline TDeviceRect ToBox(const TRect& r) {
  return {r.Left, r.Top, r.Right, r.Bottom};
}

// The font as the widgets measure it at a scale, in device pixels.
class FontMeasure final : public widgets::TextMeasure {
 public:
  FontMeasure(Font& font, TScale scale) : font_(font), scale_(scale) {}
  widgets::FontMetrics Metrics() const override { return font_.MetricsAt(scale_); }
  int TextWidth(std::string_view utf8) const override { return font_.Width(utf8, scale_); }

 private:
  Font& font_;
  TScale scale_;
};

// Paints into image at a scale; its edges clip. The caller tells the
// window what changed.
class ImagePainter final : public widgets::Painter {
 public:
  ImagePainter(PixelView& image, Font& font, TScale scale)
      : image_(image), font_(font), scale_(scale) {}

  widgets::FontMetrics Metrics() const override { return font_.MetricsAt(scale_); }
  int TextWidth(std::string_view utf8) const override { return font_.Width(utf8, scale_); }
  TScale Scale() const override { return scale_; }
  void Fill(const TRect& box, TColor color) override;
  void Text(int x, int y, std::string_view utf8, TColor color, const TRect& clip) override;
  void ErrorIcon(int x, int y, int size) override;

 private:
  PixelView& image_;
  Font& font_;
  TScale scale_;
};

}  // namespace platform::wayland
