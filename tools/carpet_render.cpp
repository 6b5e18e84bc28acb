// Draws one press of the button without a window: prints the rectangles, or writes the paint
// area's picture as PNG.
#include <cstdio>
#include <cstring>
#include <string>

#include "carpet/carpet.h"
#include "carpet_version.h"
#include "file_writer.h"
#include "paint/raster.h"
#include "png_writer.h"
#include "text/escape.h"

namespace {

// The arguments pick one action in main, which gives carpet::DrawPress something to draw on: a
// Printer that gathers text for tools::WriteOutput, or a TRasterCanvas whose raster goes to
// tools::WritePng. Output starts only once the drawing is complete. The exit code is 0 on success,
// 2 through Fail, and 1 when PrintInfo cannot write.
constexpr char kUsage[] =
    "usage: carpet-render --rects        print the rectangles of one press, in drawing order\n"
    "       carpet-render --png FILE     write the paint area after one press as PNG (- for\n"
    "                                    standard output)\n"
    "       carpet-render --version      print the name and version\n";

// The rectangles as lines of text, "left top right bottom".
struct Printer {
  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    // Four 32-bit numbers of at most 11 characters, three spaces and a newline make 48 characters,
    // so the line always fits and n is its true length.
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%d %d %d %d\n", l, t, r, b);
    text.append(line, static_cast<std::size_t>(n));
  }
  std::string text;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "carpet-render: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    return tools::PrintInfo("carpet-render", kUsage);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    return tools::PrintInfo("carpet-render", std::string("carpet-render ") + kCarpetVersion + "\n");
  }
  if (argc == 2 && std::strcmp(argv[1], "--rects") == 0) {
    Printer printer;
    carpet::DrawPress(printer);
    const std::string error = tools::WriteOutput("-", printer.text);
    return error.empty() ? 0 : Fail(error);
  }
  if (argc == 3 && std::strcmp(argv[1], "--png") == 0) {
    TRaster raster(503, 463, kButtonFace);
    TRasterCanvas canvas(raster);
    carpet::DrawPress(canvas);
    const std::string error = tools::WritePng(raster, argv[2]);
    return error.empty() ? 0 : Fail(error);
  }
  // A known command with the wrong argument count ends here too: "--png" without FILE is reported
  // as "--png". The argc test keeps argv[1] from being read when absent.
  return Fail(argc < 2 ? "no command given (try --help)"
                       : "bad arguments (try --help): " + text::Escaped(argv[1]));
}
