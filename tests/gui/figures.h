// Rectangles that test the edges of the drawing rules: reversed corners, figures one and two
// pixels across, empty ones, ones crossing or far outside the clipping, and ones whose
// coordinates would land inside the window if they were cut to 16 bits. Each has its own
// colours, so a figure drawn in the wrong place or order shows.
#pragma once

#include <cstdint>
#include <vector>

#include "paint/canvas.h"
#include "paint/graphics.h"

namespace gui {

struct Figure {
  TRect rect;
  TColor pen, brush;
};

inline const std::vector<Figure>& EdgeFigures() {
  constexpr std::int32_t kMin = INT32_MIN, kMax = INT32_MAX, k16 = 65536;
  static const std::vector<Figure> figures = {
      {{10, 10, 60, 40}, RGBToColor(200, 0, 0), RGBToColor(255, 255, 0)},
      {{120, 40, 70, 10}, RGBToColor(0, 0, 200), RGBToColor(0, 200, 0)},  // reversed corners
      {{130, 10, 131, 40}, RGBToColor(0, 128, 128), clWhite},             // one pixel wide
      {{140, 10, 142, 40}, RGBToColor(128, 0, 128), clWhite},             // two pixels wide
      {{150, 10, 180, 11}, RGBToColor(128, 128, 0), clWhite},             // one pixel high
      {{190, 10, 193, 13}, clBlack, RGBToColor(255, 0, 255)},             // one inside pixel
      {{230, 20, 231, 21}, clBlack, clBlack},                             // one pixel: nothing
      {{230, 30, 231, 32}, RGBToColor(0, 0, 255), clBlack},               // two pixels
      {{200, 10, 200, 40}, clBlack, clBlack},                             // empty
      {{210, 10, 240, 10}, clBlack, clBlack},                             // empty
      {{-30, -30, 20, 20}, RGBToColor(0, 100, 0), RGBToColor(100, 200, 255)},
      {{480, 440, 600, 600}, RGBToColor(100, 0, 0), RGBToColor(255, 200, 100)},
      {{kMin, 100, kMax, 110}, RGBToColor(0, 0, 100), RGBToColor(200, 200, 255)},
      {{250, kMin, 260, kMax}, RGBToColor(100, 0, 100), RGBToColor(255, 200, 255)},
      {{300, 350, 300 + k16, 380}, RGBToColor(0, 80, 80), RGBToColor(180, 255, 180)},
      // Only the low 16 bits of these lie inside the area.
      {{k16 + 10, 200, k16 + 40, 230}, clBlack, clBlack},
      {{10, k16 + 200, 40, k16 + 230}, clBlack, clBlack},
      {{300 - k16, 300, 330 - k16, 330}, clBlack, clBlack},
      {{kMax - 5, kMax - 5, kMax, kMax}, clBlack, clBlack},
  };
  return figures;
}

inline void DrawEdgeFigures(TCanvas& canvas) {
  for (const Figure& f : EdgeFigures()) {
    canvas.Pen->Color = f.pen;
    canvas.Brush->Color = f.brush;
    canvas.Rectangle(f.rect.Left, f.rect.Top, f.rect.Right, f.rect.Bottom);
  }
}

}  // namespace gui
