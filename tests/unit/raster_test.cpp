// The pixel rules of Rectangle on the raster: which pixels a figure sets, with which colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carpet/carpet.h"
#include "paint/error_icon.h"
#include "paint/raster.h"

namespace {

constexpr std::uint32_t kPen = ArgbOf(clBlack);
constexpr std::uint32_t kBrush = ArgbOf(clWhite);
constexpr std::uint32_t kBack = ArgbOf(kButtonFace);

// Draws one rectangle on a small raster and renders it as text: '#' pen, '.' brush, ' ' background.
std::vector<std::string> Draw(TRect r, std::int32_t w, std::int32_t h, std::int32_t ox = 0,
                              std::int32_t oy = 0, TRect clip = {0, 0, 1000, 1000}) {
  TRaster raster(w, h, kButtonFace);
  TRasterCanvas canvas(raster, ox, oy, clip);
  canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  std::vector<std::string> rows;
  for (std::int32_t y = 0; y < h; ++y) {
    std::string row;
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint32_t p = raster.Pixel(x, y);
      row += p == kPen ? '#' : p == kBrush ? '.' : p == kBack ? ' ' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

struct Case {
  const char* name;
  TRect rect;
  std::int32_t ox, oy;
  TRect clip;
  std::vector<std::string> expected;
};

TEST(Raster, RectangleFollowsTheGdiRules) {
  const TRect all = {0, 0, 1000, 1000};
  // clang-format off
  const Case cases[] = {
      {"ring and fill, right and bottom left out", {1, 1, 5, 4}, 0, 0, all,
       {"      ", " #### ", " #..# ", " #### ", "      "}},
      {"reversed corners are swapped", {5, 4, 1, 1}, 0, 0, all,
       {"      ", " #### ", " #..# ", " #### ", "      "}},
      {"two pixels wide is all ring", {1, 1, 3, 4}, 0, 0, all,
       {"      ", " ##   ", " ##   ", " ##   ", "      "}},
      {"one pixel high is all ring", {1, 2, 5, 3}, 0, 0, all,
       {"      ", "      ", " #### ", "      ", "      "}},
      {"one pixel wide, taller, is a line", {2, 1, 3, 4}, 0, 0, all,
       {"      ", "  #   ", "  #   ", "  #   ", "      "}},
      {"a single pixel draws nothing, as in GDI", {2, 2, 3, 3}, 0, 0, all,
       {"      ", "      ", "      ", "      ", "      "}},
      {"empty draws nothing", {2, 1, 2, 4}, 0, 0, all,
       {"      ", "      ", "      ", "      ", "      "}},
      {"origin moves the figure", {0, 0, 3, 3}, 2, 1, all,
       {"      ", "  ### ", "  #.# ", "  ### ", "      "}},
      {"clipped to the clip rectangle", {0, 0, 6, 5}, 0, 0, {1, 1, 4, 3},
       {"      ", " ...  ", " ...  ", "      ", "      "}},
      {"clipped to the image, far outside", {-2000000000, -5, 2000000000, 2}, 0, 0, all,
       {"......", "######", "      ", "      ", "      "}},
      {"negative coordinates under an origin", {-1, -1, 2, 2}, 1, 1, all,
       {"###   ", "#.#   ", "###   ", "      ", "      "}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(c.rect, 6, 5, c.ox, c.oy, c.clip), c.expected) << c.name;
  }
}

// Coordinates and origins at the ends of the 32-bit range: the sums are formed without
// overflow, so the figure lands where its true coordinates put it, and nothing is written
// outside the image (the address sanitizer sees a stray write).
TEST(Raster, ExtremeCoordinatesLandWhereTheirTrueSumsPutThem) {
  const std::int32_t m = INT32_MAX, n = INT32_MIN;  // m + n == -1
  const TRect everywhere = {n, n, m, m};
  const std::vector<std::string> nothing = {"      ", "      ", "      ", "      ", "      "};
  const std::vector<std::string> filled = {"......", "......", "......", "......", "......"};
  // clang-format off
  const Case cases[] = {
      {"the whole range", {n, n, m, m}, 0, 0, everywhere, filled},
      {"the whole range, reversed", {m, m, n, n}, 0, 0, everywhere, filled},
      {"at the far right", {m - 1, 0, m, 3}, 0, 0, everywhere, nothing},
      {"at the far left", {n, 0, n + 1, 3}, 0, 0, everywhere, nothing},
      {"far left, under an origin far right", {n + 1, n + 1, n + 5, n + 4}, m, m, everywhere,
       {"####  ", "#..#  ", "####  ", "      ", "      "}},
      {"the whole range under an origin far right", {n, n, m, m}, m, m, everywhere, filled},
      {"far right, under an origin far left", {m - 2, m - 1, m, m}, n + 2, n + 2, everywhere,
       {"#     ", "      ", "      ", "      ", "      "}},
      {"past the image, under an origin far left", {m - 1, n + 1, m, n + 4}, n, m, everywhere,
       nothing},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(Draw(c.rect, 6, 5, c.ox, c.oy, c.clip), c.expected) << c.name;
  }
}

// The picture's two landmark squares in the 503 x 463 paint area.
TEST(Raster, OuterAndCentreSquaresLandOnTheirPixels) {
  TRaster raster(503, 463, kButtonFace);
  TRasterCanvas canvas(raster);
  canvas.Rectangle(20, 20, 460, 460);
  canvas.Rectangle(167, 167, 313, 313);
  // Row and column 200 cross both squares; 100 crosses only the outer one.
  for (std::int32_t v : {20, 459, 167, 312}) {
    EXPECT_EQ(raster.Pixel(v, 200), kPen) << v;
    EXPECT_EQ(raster.Pixel(200, v), kPen) << v;
  }
  for (std::int32_t v : {21, 458, 166, 168, 311, 313}) EXPECT_EQ(raster.Pixel(v, 200), kBrush) << v;
  EXPECT_EQ(raster.Pixel(167, 100), kBrush);
  for (std::int32_t v : {19, 460}) {
    EXPECT_EQ(raster.Pixel(v, 100), kBack) << v;
    EXPECT_EQ(raster.Pixel(100, v), kBack) << v;
  }
}

// The edges of program pixels at a scale, worked out by hand from floor(p * s + 1/2): the window's
// client area (601 x 483), the button's box (520 to 595 by 8 to 33), the paint area's start (9)
// and a line one program pixel wide.
struct EdgeCase {
  std::int32_t n120;  // the scale in 120ths
  std::int64_t e601, e483, e520, e595, e8, e33, e9, e10;
};
TEST(Scale, EdgesFollowTheRoundingRule) {
  for (const EdgeCase& c : {EdgeCase{150, 751, 604, 650, 744, 10, 41, 11, 13},
                            EdgeCase{180, 902, 725, 780, 893, 12, 50, 14, 15},
                            EdgeCase{210, 1052, 845, 910, 1041, 14, 58, 16, 18},
                            EdgeCase{240, 1202, 966, 1040, 1190, 16, 66, 18, 20},
                            EdgeCase{360, 1803, 1449, 1560, 1785, 24, 99, 27, 30}}) {
    const TScale s = TScale::In120ths(c.n120);
    const std::int64_t got[] = {s.Edge(601), s.Edge(483), s.Edge(520), s.Edge(595),
                                s.Edge(8),   s.Edge(33),  s.Edge(9),   s.Edge(10)};
    const std::int64_t want[] = {c.e601, c.e483, c.e520, c.e595, c.e8, c.e33, c.e9, c.e10};
    for (std::size_t i = 0; i < std::size(want); ++i) {
      EXPECT_EQ(got[i], want[i]) << "scale " << c.n120 << "/120, edge " << i;
    }
    // Every device pixel lies in the program pixel whose edges hold it, negative ones too.
    for (std::int64_t d = -50; d < 50; ++d) {
      const std::int64_t p = s.ProgramPixel(d);
      EXPECT_TRUE(s.Edge(p) <= d && d < s.Edge(p + 1)) << c.n120 << " " << d;
    }
    EXPECT_EQ(s.CeilToProgram(s.Edge(40)), 40) << c.n120;
  }
  EXPECT_EQ(TScale(2), TScale::In120ths(240));
  EXPECT_EQ(TScale::In120ths(60), TScale(1));  // below 1 holds at 1
  EXPECT_EQ(TScale::In120ths(1 << 30), TScale(TScale::kMaxWhole));
}

// A scaled device shows the same picture with every device pixel the colour of the program pixel
// it lies in, clipping and origin included: a press into a window-sized raster at whole and
// fractional scales. At 1.5 the carpet's one-pixel outlines are one or two device pixels wide.
TEST(Raster, AScaledContextGivesEveryDevicePixelItsProgramPixel) {
  constexpr TRect kArea{9, 9, 512, 472};
  TRaster plain(601, 483, kButtonFace);
  TRasterContext one(plain, kArea.Left, kArea.Top, kArea);
  one.Rectangle(20, 20, 460, 460);
  one.Rectangle(-5, -5, 600, 8);  // runs past the area: clipped at every scale alike
  carpet::DrawCarpet(one, carpet::kDepth, 20.0, 20.0, 460.0, 460.0);
  for (const std::int32_t n120 : {150, 180, 210, 240, 360}) {
    const TScale scale = TScale::In120ths(n120);
    TRaster scaled(static_cast<std::int32_t>(scale.Edge(601)),
                   static_cast<std::int32_t>(scale.Edge(483)), kButtonFace);
    TRasterContext context(scaled, kArea.Left, kArea.Top, kArea, scale);
    context.Rectangle(20, 20, 460, 460);
    context.Rectangle(-5, -5, 600, 8);
    carpet::DrawCarpet(context, carpet::kDepth, 20.0, 20.0, 460.0, 460.0);
    std::int64_t differing = 0;
    for (std::int32_t y = 0; y < scaled.Height(); ++y) {
      for (std::int32_t x = 0; x < scaled.Width(); ++x) {
        differing +=
            scaled.Pixel(x, y) != plain.Pixel(static_cast<std::int32_t>(scale.ProgramPixel(x)),
                                              static_cast<std::int32_t>(scale.ProgramPixel(y)));
      }
    }
    EXPECT_EQ(differing, 0) << "scale " << n120 << "/120";
  }
  // At 1.5 the outer square's left edge (program column 29) is device column 44 alone; the
  // inside's first column (30) takes two, 45 and 46.
  TRaster half(902, 725, kButtonFace);
  TRasterContext context(half, kArea.Left, kArea.Top, kArea, TScale::In120ths(180));
  context.Rectangle(20, 20, 460, 460);
  EXPECT_EQ(half.Pixel(43, 300), kBack);
  EXPECT_EQ(half.Pixel(44, 300), kPen);
  EXPECT_EQ(half.Pixel(45, 300), kBrush);
  EXPECT_EQ(half.Pixel(46, 300), kBrush);
}

// The message box's error icon: a red disc with a white cross on the box's background, the same
// seen from every side.
TEST(ErrorIcon, IsARedDiscWithAWhiteCrossOnTheBackground) {
  for (const std::int32_t size : {32, 64}) {
    const TRaster icon = DrawErrorIcon(size, kButtonFace);
    ASSERT_EQ(icon.Width(), size);
    const std::int32_t c = size / 2, q = size / 4;
    EXPECT_EQ(icon.Pixel(c, c), ArgbOf(kErrorIconCross)) << size;
    EXPECT_EQ(icon.Pixel(c, size / 8), ArgbOf(kErrorIconDisc)) << size;  // above the cross
    EXPECT_EQ(icon.Pixel(c - q / 2, c - q / 2), ArgbOf(kErrorIconCross)) << size;
    for (const auto& [x, y] :
         {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
      EXPECT_EQ(icon.Pixel(x, y), kBack) << size;
    }
    for (std::int32_t y = 0; y < size; ++y) {
      for (std::int32_t x = 0; x < size; ++x) {
        ASSERT_EQ(icon.Pixel(x, y), icon.Pixel(size - 1 - x, y)) << x << "," << y;
        ASSERT_EQ(icon.Pixel(x, y), icon.Pixel(y, x)) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(DrawErrorIcon(0, kButtonFace).Width(), 0);
}

TEST(Raster, PenAndBrushChangesTakeEffectAtTheNextFigure) {
  TRaster raster(4, 4, kButtonFace);
  TRasterCanvas canvas(raster);
  canvas.Rectangle(0, 0, 4, 4);
  canvas.Pen->Color = RGBToColor(255, 0, 0);
  canvas.Brush->Color = RGBToColor(0, 0, 255);
  canvas.Rectangle(0, 0, 3, 3);
  EXPECT_EQ(raster.Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(raster.Pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(raster.Pixel(3, 3), kPen);
}

}  // namespace
