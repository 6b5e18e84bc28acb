/*
 * Builds the pictures the tests expect from a carpet drawn in memory, and compares them pixel by
 * pixel with what a client captures from a window. Expected pictures at a scale go through the
 * Scaled overloads: TScale's Edge turns program coordinates into device ones, and ProgramPixel
 * leads back from a device pixel to its source. The two waits repeat their check through WaitUntil
 * until it holds or time runs out. Smaller helpers read a process's mappings and prepare its
 * environment.
 */
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "carpet/carpet.h"

namespace gui {

std::string Maps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::ostringstream text;
  // A process that is gone has no file to open, and the result is then an empty string.
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Refusing(const std::string& shim, const std::string& libraries,
                                  std::vector<std::string> more) {
  more.push_back("LD_PRELOAD=" + shim);
  more.push_back("CARPET_REFUSE_LIBRARIES=" + libraries);
  // A sanitised program would refuse a library preloaded ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set for the tests are kept and this one is added last; with none set the value
  // is just ":verify_asan_link_order=0".
  more.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
  return more;
}

int CountLines(const std::string& text, std::string_view prefix) {
  int n = 0;
  std::size_t start = 0;
  // A last line without a newline still counts, and a final newline adds no empty line: "ab\nac"
  // with prefix "a" gives 2.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (text.compare(start, prefix.size(), prefix) == 0) ++n;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return n;
}

bool WaitForLine(Process& program, std::string_view line, Milliseconds timeout) {
  // With the newline in the search, a line still being written does not match yet.
  const std::string wanted = std::string(line) + "\n";
  return WaitUntil([&] { return program.Stdout().find(wanted) != std::string::npos; }, timeout);
}

std::string Diff(const TRaster& want, const TRaster& got) {
  // Sizes are settled first, as the loop below reads both pictures over the range of want.
  if (want.Width() != got.Width() || want.Height() != got.Height()) {
    return "size " + std::to_string(got.Width()) + "x" + std::to_string(got.Height()) +
           ", expected " + std::to_string(want.Width()) + "x" + std::to_string(want.Height());
  }
  long count = 0;
  std::string first;
  for (std::int32_t y = 0; y < want.Height(); ++y) {
    for (std::int32_t x = 0; x < want.Width(); ++x) {
      if (want.Pixel(x, y) == got.Pixel(x, y)) continue;
      if (count++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "first at (%d, %d): %06X, expected %06X", x, y,
                      got.Pixel(x, y) & 0xFFFFFF, want.Pixel(x, y) & 0xFFFFFF);
        first = text;
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ, " + first;
}

std::string WaitForPicture(Client& client, WindowId window, const TRect& area, const TRaster& want,
                           Milliseconds timeout) {
  std::string diff = "nothing captured";
  WaitUntil(
      [&] {
        const auto got = client.Capture(window, area);
        // A failed capture overwrites the last difference, so only a real match leaves the text
        // empty.
        diff = got ? Diff(want, *got) : "nothing captured";
        return diff.empty();
      },
      timeout);
  return diff;
}

const TRaster& CarpetPicture() {
  // Drawn on the first call and kept, so the returned reference stays valid for later calls.
  static const TRaster picture = [] {
    TRaster raster(kPaintArea.Right - kPaintArea.Left, kPaintArea.Bottom - kPaintArea.Top,
                   kButtonFace);
    TRasterCanvas canvas(raster);
    carpet::DrawPress(canvas);
    return raster;
  }();
  return picture;
}

TRaster Plain(std::int32_t width, std::int32_t height, TColor color) {
  return TRaster(width, height, color);
}

TRaster Cut(const TRaster& raster, const TRect& area) {
  TRaster part(area.Right - area.Left, area.Bottom - area.Top, clBlack);
  auto pixels = part.Pixels();
  for (std::int32_t y = 0; y < part.Height(); ++y) {
    for (std::int32_t x = 0; x < part.Width(); ++x) {
      pixels[static_cast<std::size_t>(y * part.Width() + x)] =
          raster.Pixel(area.Left + x, area.Top + y);
    }
  }
  return part;
}

TRaster Scaled(const TRaster& raster, TScale scale, std::int32_t left, std::int32_t top) {
  const TRect box = Scaled(TRect{left, top, left + raster.Width(), top + raster.Height()}, scale);
  TRaster scaled(box.Right - box.Left, box.Bottom - box.Top, clBlack);
  auto pixels = scaled.Pixels();
  for (std::int32_t y = 0; y < scaled.Height(); ++y) {
    // Going back from device pixels leaves no gaps at fractional scales. At 2 with top 9, the box
    // starts at 18, so rows 0 and 1 both read source row 0.
    const auto py = static_cast<std::int32_t>(scale.ProgramPixel(box.Top + y) - top);
    for (std::int32_t x = 0; x < scaled.Width(); ++x) {
      const auto px = static_cast<std::int32_t>(scale.ProgramPixel(box.Left + x) - left);
      pixels[static_cast<std::size_t>(y * scaled.Width() + x)] = raster.Pixel(px, py);
    }
  }
  return scaled;
}

TRect Scaled(const TRect& box, TScale scale) {
  const auto e = [scale](std::int32_t v) { return static_cast<std::int32_t>(scale.Edge(v)); };
  // Each edge is scaled by itself, so boxes that touch still touch, though equal widths may come
  // out a pixel apart.
  return {e(box.Left), e(box.Top), e(box.Right), e(box.Bottom)};
}

Geometry Scaled(const Geometry& g, TScale scale) {
  const auto e = [scale](int v) { return static_cast<int>(scale.Edge(v)); };
  return {e(g.x), e(g.y), e(g.width), e(g.height)};
}

TRaster ExpectedClientArea(TScale scale, bool carpet) {
  const Geometry area = Scaled(kClient, scale);
  TRaster want = Plain(area.width, area.height);
  if (!carpet) return want;
  const TRect paint = Scaled(kPaintArea, scale);
  const TRaster picture = Scaled(CarpetPicture(), scale, kPaintArea.Left, kPaintArea.Top);
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      // The picture has the size of paint, since both scale the same box. At scale 1 its first
      // pixel lands at 9 * 601 + 9 = 5418.
      want.Pixels()[static_cast<std::size_t>((paint.Top + y) * want.Width() + paint.Left + x)] =
          picture.Pixel(x, y);
    }
  }
  return want;
}

std::int64_t DifferingPixels(const TRaster& want, TRaster got, const TRect& except) {
  if (want.Width() != got.Width() || want.Height() != got.Height()) return -1;
  TRaster cut = want;
  // Both copies get the same value inside the box, so nothing there can count as different.
  cut.Fill(except, 0);
  got.Fill(except, 0);
  std::int64_t differing = 0;
  for (std::size_t i = 0; i < cut.Pixels().size(); ++i) {
    differing += cut.Pixels()[i] != got.Pixels()[i];
  }
  return differing;
}

Geometry ScaledChild(const Geometry& g, TScale scale) {
  // The width comes from the scaled edges, not from scaling g.width, which can differ by a pixel.
  const TRect box = Scaled(TRect{g.x, g.y, g.x + g.width, g.y + g.height}, scale);
  return {box.Left, box.Top, box.Right - box.Left, box.Bottom - box.Top};
}

}  // namespace gui
