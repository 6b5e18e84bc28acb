// Draws the program's icon from the carpet itself: OUTDIR/carpet.ico with every size, largest
// first, OUTDIR/carpet-<size>.png for each size, and OUTDIR/carpet-icon.runs with every size
// as runs of pixels (paint/icon_runs.h), which the program carries for its window. Each file is
// written whole or not at all.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "carpet/carpet.h"
#include "carpet_version.h"
#include "file_writer.h"
#include "ico_writer.h"
#include "paint/icon_runs.h"
#include "paint/raster.h"
#include "png_writer.h"
#include "text/escape.h"

namespace {

constexpr char kUsage[] =
    "usage: icon-maker OUTDIR           write the icon files into OUTDIR\n"
    "       icon-maker --version        print the name and version\n";

// Fewer levels at the small sizes, so that each hole stays a few pixels across instead of
// turning into grey noise. The side of the carpet is a multiple of 3 to the power of the depth,
// so every cell comes out a whole number of pixels and all holes of one level look alike.
struct Size {
  std::int32_t pixels;
  std::int32_t depth;
  std::int32_t side;  // of the carpet, centred; the rest is a transparent margin
};
constexpr Size kSizes[] = {
    {256, 4, 243}, {128, 3, 108}, {64, 3, 54}, {48, 2, 45}, {32, 2, 27}, {16, 1, 15},
};

// A solid square of cloth with the holes of the carpet punched out in white: pen and brush share
// one colour, so each rectangle comes out as a plain filled square without an outline, which
// keeps the small sizes sharp.
constexpr TColor kCloth = RGBToColor(0x1F, 0x4E, 0x8C);
constexpr TColor kHole = clWhite;

TRaster DrawIcon(const Size& size) {
  TRaster raster(size.pixels, size.pixels, clBlack);
  raster.Fill({0, 0, size.pixels, size.pixels}, 0);  // fully transparent
  TRasterCanvas canvas(raster);
  const std::int32_t lo = (size.pixels - size.side) / 2, hi = lo + size.side;
  canvas.Pen->Color = canvas.Brush->Color = kCloth;
  canvas.Rectangle(lo, lo, hi, hi);
  canvas.Pen->Color = canvas.Brush->Color = kHole;
  carpet::DrawCarpet(canvas, size.depth, lo, lo, hi, hi);
  return raster;
}

// Every size in one file for the window icon, as runs of pixels.
std::string WriteRuns(const std::vector<TRaster>& rasters, const std::string& path) {
  std::vector<icon_runs::Image> images;
  for (const TRaster& raster : rasters) {
    const auto pixels = raster.Pixels();
    images.push_back({static_cast<std::uint32_t>(raster.Width()),
                      static_cast<std::uint32_t>(raster.Height()),
                      std::vector<std::uint32_t>(pixels.begin(), pixels.end())});
  }
  return tools::WriteOutput(path, icon_runs::Encode(images));
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "icon-maker: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
    return tools::PrintInfo("icon-maker", kUsage);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return tools::PrintInfo("icon-maker", std::string("icon-maker ") + kCarpetVersion + "\n");
  }
  if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
    return Fail(argc < 2 ? "no output directory given (try --help)" : "bad arguments (try --help)");
  }
  const std::filesystem::path dir = argv[1];
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    return Fail("not a directory: " + text::Escaped(dir.string()));
  }

  try {
    std::vector<TRaster> images;
    for (const Size& size : kSizes) images.push_back(DrawIcon(size));
    for (const TRaster& image : images) {
      const std::string path =
          (dir / ("carpet-" + std::to_string(image.Width()) + ".png")).string();
      if (std::string message = tools::WritePng(image, path); !message.empty()) {
        return Fail(message);
      }
    }
    if (std::string message = tools::WriteIco(images, (dir / "carpet.ico").string());
        !message.empty()) {
      return Fail(message);
    }
    if (std::string message = WriteRuns(images, (dir / "carpet-icon.runs").string());
        !message.empty()) {
      return Fail(message);
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
