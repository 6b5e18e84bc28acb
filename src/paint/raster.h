// An in-memory 32-bit image, and a drawing context on it that follows the same pixel rules as
// GDI. It is the reference picture every window back end is compared with.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "paint/canvas.h"
#include "paint/device_context.h"
#include "paint/graphics.h"

// Pixels are 0xAARRGGBB, rows top to bottom.
constexpr std::uint32_t ArgbOf(TColor c) {
  return 0xFF000000u | static_cast<std::uint32_t>(Red(c)) << 16 |
         static_cast<std::uint32_t>(Green(c)) << 8 | Blue(c);
}

class TRaster {
 public:
  // Width and height below zero count as zero.
  TRaster(std::int32_t width, std::int32_t height, TColor background);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::uint32_t Pixel(std::int32_t x, std::int32_t y) const;  // 0 outside the image
  std::span<std::uint32_t> Pixels() { return pixels_; }
  std::span<const std::uint32_t> Pixels() const { return pixels_; }

  // Sets the pixels of r that lie on the image.
  void Fill(const TRect& r, std::uint32_t argb);

 private:
  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint32_t> pixels_;
};

// Draws on a raster with the origin at (origin_x, origin_y), clipped to clip and to the image
// itself. At a scale above 1 the raster is the device of a scaled window: the origin, the clip
// and every figure are in program pixels, and program pixel p covers the image's pixels from
// scale.Edge(p) to scale.Edge(p + 1) - 1 on either axis.
class TRasterContext final : public TDeviceContext {
 public:
  TRasterContext(TRaster& raster, std::int32_t origin_x, std::int32_t origin_y, const TRect& clip,
                 TScale scale = 1);

  void SelectPen(const TPen& pen) override { pen_ = ArgbOf(pen.Color); }
  void SelectBrush(const TBrush& brush) override { brush_ = ArgbOf(brush.Color); }
  void Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) override;

 private:
  void Span(const TDeviceRect& band, std::uint32_t argb);

  TRaster& raster_;
  std::int32_t origin_x_, origin_y_;
  TScale scale_;
  std::int64_t clip_left_, clip_top_, clip_right_, clip_bottom_;  // in image pixels
  std::uint32_t pen_ = ArgbOf(clBlack);
  std::uint32_t brush_ = ArgbOf(clWhite);
};

// A canvas on a raster, for drawing without a window.
class TRasterCanvas final : public TCanvas {
 public:
  TRasterCanvas(TRaster& raster, std::int32_t origin_x, std::int32_t origin_y, const TRect& clip)
      : raster_(raster), origin_x_(origin_x), origin_y_(origin_y), clip_(clip) {}
  // The whole raster, origin at its top-left corner.
  explicit TRasterCanvas(TRaster& raster)
      : TRasterCanvas(raster, 0, 0, {0, 0, raster.Width(), raster.Height()}) {}

 protected:
  std::unique_ptr<TDeviceContext> CreateHandle() override {
    return std::make_unique<TRasterContext>(raster_, origin_x_, origin_y_, clip_);
  }

 private:
  TRaster& raster_;
  std::int32_t origin_x_, origin_y_;
  TRect clip_;
};
