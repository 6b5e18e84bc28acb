// TCanvas draws figures through a drawing context that it obtains when the first figure needs
// it and drops when the surface underneath takes that state away (a repaint of the window).
#pragma once

#include <cstdint>
#include <memory>

#include "paint/device_context.h"
#include "paint/graphics.h"

class TCanvas {
 public:
  TCanvas();
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  void Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);

  bool HandleAllocated() const { return handle_ != nullptr; }
  // Drops the drawing context; the next figure obtains a new one.
  void FreeHandle();

  const std::unique_ptr<TPen> Pen;
  const std::unique_ptr<TBrush> Brush;

 protected:
  // Makes the drawing context. Throws when none can be had.
  virtual std::unique_ptr<TDeviceContext> CreateHandle() = 0;

 private:
  TDeviceContext& RequiredState();

  std::unique_ptr<TDeviceContext> handle_;
  TPen selected_pen_;
  TBrush selected_brush_;
};
