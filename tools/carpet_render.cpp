// Draws one press of the button without a window: prints the rectangles, or writes the paint
// area's picture as PNG.
#include <cstdio>
#include <cstring>
#include <string>

#include "carpet/carpet.h"
#include "paint/raster.h"
#include "png_writer.h"

namespace {

constexpr char kUsage[] =
    "usage: carpet-render --rects        print the rectangles of one press, in drawing order\n"
    "       carpet-render --png FILE     write the paint area after one press as PNG\n";

struct Printer {
  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    std::printf("%d %d %d %d\n", l, t, r, b);
  }
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "carpet-render: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--rects") == 0) {
    Printer printer;
    carpet::DrawPress(printer);
    return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the output");
  }
  if (argc == 3 && std::strcmp(argv[1], "--png") == 0) {
    TRaster raster(503, 463, kButtonFace);
    TRasterCanvas canvas(raster);
    carpet::DrawPress(canvas);
    const std::string error = tools::WritePng(raster, argv[2]);
    return error.empty() ? 0 : Fail(error);
  }
  return Fail(argc < 2 ? "no command given (try --help)"
                       : std::string("bad arguments (try --help): ") + argv[1]);
}
