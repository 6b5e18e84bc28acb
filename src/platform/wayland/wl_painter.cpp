/*
 * Drawing goes straight into a pixel view the painter only borrows; text takes one of two routes,
 * depending on whether the font reports itself as a bitmap one.
 */
#include "wl_painter.h"

#include "paint/error_icon.h"
#include "paint/raster.h"
#include "platform/widgets/fallback_font.h"
#include "platform/widgets/look.h"

namespace platform::wayland {

void ImagePainter::Fill(const TRect& box, TColor color) {
  image_.Fill(ToBox(box), ArgbOf(color));
}

void ImagePainter::Text(int x, int y, std::string_view utf8, TColor color, const TRect& clip) {
  if (font_.bitmap()) {
    widgets::fallback_font::DrawText(*this, x, y, utf8, color, clip);
  } else {
    font_.Draw(image_, ToBox(clip), x, y, utf8, color, scale_);
  }
}

void ImagePainter::ErrorIcon(int x, int y, int size) {
  const TRaster icon = DrawErrorIcon(size, look::kBoxMessageBackground);
  // The sums are 64-bit so that a far-off position cannot overflow. Cutting to the image here lets
  // the loops write unchecked: with x at -3, px starts at 0 and reads the icon's column 3.
  const TDeviceRect b =
      TDeviceRect{x, y, std::int64_t{x} + icon.Width(), std::int64_t{y} + icon.Height()}.Intersect(
          image_.Bounds());
  for (std::int64_t py = b.Top; py < b.Bottom; ++py) {
    for (std::int64_t px = b.Left; px < b.Right; ++px) {
      image_.pixels[py * image_.width + px] =
          icon.Pixel(static_cast<std::int32_t>(px - x), static_cast<std::int32_t>(py - y));
    }
  }
}

}  // namespace platform::wayland
