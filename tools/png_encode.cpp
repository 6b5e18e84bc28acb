#include "png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace tools {
namespace {

struct Sink {
  std::vector<std::uint8_t>* bytes;
  bool failed = false;
};

// libpng calls this from C; no exception may pass through it. A failed append is turned into a
// libpng error once the exception is gone, so that the longjmp leaves no handler half-finished.
void Append(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  try {
    sink->bytes->insert(sink->bytes->end(), data, data + length);
  } catch (...) {
    sink->failed = true;
  }
  if (sink->failed) png_error(png, "out of memory");
}

void Flush(png_structp) {}

}  // namespace

std::vector<std::uint8_t> EncodePng(const TRaster& raster) {
  std::vector<std::uint8_t> bytes;
  Sink sink{&bytes};
  std::vector<png_byte> row(static_cast<std::size_t>(raster.Width()) * 4);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("out of memory encoding a PNG");
  }
  // libpng reports its errors by longjmp back here; everything with a destructor was made above.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not encode the image");
  }
  png_set_write_fn(png, &sink, &Append, &Flush);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.Width()),
               static_cast<png_uint_32>(raster.Height()), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::int32_t y = 0; y < raster.Height(); ++y) {
    for (std::int32_t x = 0; x < raster.Width(); ++x) {
      const std::uint32_t p = raster.Pixel(x, y);
      png_byte* out = &row[static_cast<std::size_t>(x) * 4];
      out[0] = (p >> 16) & 0xFF;
      out[1] = (p >> 8) & 0xFF;
      out[2] = p & 0xFF;
      out[3] = (p >> 24) & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

}  // namespace tools
