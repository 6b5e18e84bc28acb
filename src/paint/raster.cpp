/*
 * Stores an image as one row-major vector and draws rectangles into it. A figure is placed at the
 * context's origin, split into bands in image pixels, cut to the clip and written row by row. The
 * context holds a reference to its raster, so the raster must outlive it.
 */
#include "paint/raster.h"

#include <algorithm>
#include <utility>

// The clamped members size the vector, so a negative side gives no pixels; this relies on pixels_
// being declared after both.
TRaster::TRaster(std::int32_t width, std::int32_t height, TColor background)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
              ArgbOf(background)) {}

std::uint32_t TRaster::Pixel(std::int32_t x, std::int32_t y) const {
  // 0 has alpha 0, so it differs from every value ArgbOf makes.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

void TRaster::Fill(const TRect& r, std::uint32_t argb) {
  const std::int32_t left = std::max(r.Left, 0), right = std::min(r.Right, width_);
  const std::int32_t top = std::max(r.Top, 0), bottom = std::min(r.Bottom, height_);
  // std::fill needs an ordered range; an empty height just skips the loop.
  if (left >= right) return;
  for (std::int32_t y = top; y < bottom; ++y) {
    auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
    std::fill(row + left, row + right, argb);
  }
}

// The clip is scaled without adding the origin. At scale 1.5, clip columns 1 to 3 become image
// pixels 2 up to, not including, 5.
TRasterContext::TRasterContext(TRaster& raster, std::int32_t origin_x, std::int32_t origin_y,
                               const TRect& clip, TScale scale)
    : raster_(raster),
      origin_x_(origin_x),
      origin_y_(origin_y),
      scale_(scale),
      clip_left_(std::max<std::int64_t>(scale.Edge(clip.Left), 0)),
      clip_top_(std::max<std::int64_t>(scale.Edge(clip.Top), 0)),
      clip_right_(std::min<std::int64_t>(scale.Edge(clip.Right), raster.Width())),
      clip_bottom_(std::min<std::int64_t>(scale.Edge(clip.Bottom), raster.Height())) {}

// Fills a band in image pixels, clipped. The coordinates are 64-bit so that a figure far outside
// the image cannot overflow when the origin is added or the scale applied.
void TRasterContext::Span(const TDeviceRect& band, std::uint32_t argb) {
  const std::int64_t x1 = std::max(band.Left, clip_left_), y1 = std::max(band.Top, clip_top_);
  const std::int64_t x2 = std::min(band.Right, clip_right_);
  const std::int64_t y2 = std::min(band.Bottom, clip_bottom_);
  // Past this check all four values lie within the raster, so narrowing them to 32 bits loses
  // nothing.
  if (x1 >= x2 || y1 >= y2) return;
  raster_.Fill({static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                static_cast<std::int32_t>(x2), static_cast<std::int32_t>(y2)},
               argb);
}

void TRasterContext::Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                               std::int32_t bottom) {
  const auto figure = RectangleFigure(left, top, right, bottom, origin_x_, origin_y_);
  if (!figure) return;
  const TFigureBands bands = FigureBands(*figure, scale_);
  Span(bands.Inside, brush_);
  // Painted after the inside, so the pen wins wherever bands overlap.
  for (const TDeviceRect& edge : bands.Ring) Span(edge, pen_);
}
