// Draws a table of rectangles twice, with GDI through the window back end's drawing context on a
// memory bitmap and with the raster context, and compares every pixel. The raster is the
// reference picture of the other tests, so the two must agree exactly. Runs under Wine; prints
// each case that differs with its first differing pixels and exits 1 if any does.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "carpet/carpet.h"
#include "paint/raster.h"
#include "platform/win32/win32_internal.h"

namespace {

// The paint area's place in the window, and a margin around it to see that nothing leaks out.
constexpr TRect kArea{9, 9, 512, 472};
constexpr std::int32_t kImageWidth = 521, kImageHeight = 481;

struct Case {
  std::string name;
  std::vector<TRect> rects;
  TPen pen{};
  TBrush brush{};
};

struct Recorder {
  std::vector<TRect>* rects;
  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    rects->push_back({l, t, r, b});
  }
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  Case press{"one press of the button", {}};
  Recorder recorder{&press.rects};
  carpet::DrawPress(recorder);
  cases.push_back(press);

  // Every width and height from 0 to 3, drawn the right way round and with reversed corners.
  for (std::int32_t w = 0; w <= 3; ++w) {
    for (std::int32_t h = 0; h <= 3; ++h) {
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      cases.push_back({"size " + size, {{20, 30, 20 + w, 30 + h}}});
      cases.push_back({"size " + size + ", corners reversed", {{20 + w, 30 + h, 20, 30}}});
    }
  }
  cases.push_back({"reversed x only", {{40, 10, 10, 30}}});
  cases.push_back({"reversed y only", {{10, 40, 30, 10}}});

  cases.push_back({"negative corner, crossing the top-left clip edge", {{-5, -5, 10, 10}}});
  cases.push_back({"wholly above and left of the area", {{-20, -20, -10, -10}}});
  cases.push_back({"negative and reversed", {{10, 10, -5, -5}}});
  cases.push_back({"crossing the bottom-right clip edge", {{495, 455, 510, 470}}});
  cases.push_back({"crossing the top-right corner", {{498, -4, 506, 6}}});
  cases.push_back(
      {"last column and row of the area", {{502, 100, 503, 110}, {100, 462, 110, 463}}});
  cases.push_back(
      {"just outside the right and bottom edges", {{503, 100, 505, 110}, {100, 463, 110, 465}}});
  cases.push_back({"larger than the area on every side", {{-10, -10, 600, 600}}});
  cases.push_back({"far beyond the area", {{-1000, 200, 1000, 210}}});
  cases.push_back({"overlapping, the later on top", {{30, 30, 80, 80}, {50, 50, 120, 100}}});
  cases.push_back({"colours keep their byte order",
                   {{30, 30, 80, 60}},
                   TPen{RGBToColor(200, 30, 60)},
                   TBrush{RGBToColor(10, 120, 250)}});
  return cases;
}

template <class Context>
void Draw(Context& context, const Case& c) {
  context.SelectPen(c.pen);
  context.SelectBrush(c.brush);
  for (const TRect& r : c.rects) context.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

// A top-down 32-bit memory bitmap filled with the background, drawn on by GDI.
class GdiImage {
 public:
  GdiImage() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kImageWidth;
    info.bmiHeader.biHeight = -kImageHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!dc_ || !bitmap_)
      platform::win32::ThrowLastError("Cannot create a memory bitmap", "CreateDIBSection");
    old_ = SelectObject(dc_, bitmap_);
    for (std::uint32_t& p : Pixels()) p = ArgbOf(kButtonFace) & 0xFFFFFF;
  }
  ~GdiImage() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  GdiImage(const GdiImage&) = delete;
  GdiImage& operator=(const GdiImage&) = delete;

  HDC Dc() const { return dc_; }
  std::span<std::uint32_t> Pixels() {
    GdiFlush();  // GDI may batch; the bits are only up to date after a flush
    return {static_cast<std::uint32_t*>(bits_),
            static_cast<std::size_t>(kImageWidth) * kImageHeight};
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

std::string Hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof(text), "%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
  return text;
}

// True when GDI and the raster agree on every pixel of the case.
bool Check(const Case& c) {
  GdiImage gdi;
  {
    auto context = platform::win32::MakeDeviceContext(gdi.Dc(), kArea, nullptr);
    Draw(*context, c);
  }
  TRaster raster(kImageWidth, kImageHeight, kButtonFace);
  {
    TRasterContext context(raster, kArea.Left, kArea.Top, kArea);
    Draw(context, c);
  }
  const auto got = gdi.Pixels();
  const auto want = raster.Pixels();
  int differing = 0;
  std::string report;
  for (std::int32_t y = 0; y < kImageHeight; ++y) {
    for (std::int32_t x = 0; x < kImageWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kImageWidth + x;
      if ((got[i] & 0xFFFFFF) == (want[i] & 0xFFFFFF)) continue;
      if (++differing <= 12) {
        // In the coordinates the figures are given in: the paint area's.
        report += "    (" + std::to_string(x - kArea.Left) + ", " + std::to_string(y - kArea.Top) +
                  "): GDI " + Hex(got[i]) + ", raster " + Hex(want[i]) + "\n";
      }
    }
  }
  if (differing == 0) {
    std::printf("ok   %s\n", c.name.c_str());
    return true;
  }
  std::printf("FAIL %s: %d pixels differ\n%s", c.name.c_str(), differing, report.c_str());
  return false;
}

}  // namespace

int main() {
  try {
    int failed = 0;
    for (const Case& c : Cases()) {
      if (!Check(c)) ++failed;
    }
    std::printf("%d case(s) differ\n", failed);
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 2;
  }
}
