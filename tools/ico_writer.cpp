#include "ico_writer.h"

#include <cstddef>
#include <stdexcept>

#include "file_writer.h"
#include "png_encode.h"

namespace tools {
namespace {

constexpr std::int32_t kPngSize = 256;  // images this large go in as PNG
constexpr std::size_t kDirHeaderBytes = 6;
constexpr std::size_t kDirEntryBytes = 16;
constexpr std::size_t kInfoHeaderBytes = 40;

// Little-endian appends, as every field of the icon format is stored.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
}

// A bitmap as icons store it: the header with the height doubled (colour rows and mask rows
// together), the colour rows bottom-up as BGRA, then the mask rows bottom-up, one bit a pixel,
// most significant bit first, each row padded to a multiple of 32 bits.
std::vector<std::uint8_t> EncodeDib(const TRaster& image) {
  const auto size = static_cast<std::uint32_t>(image.Width());
  const std::uint32_t color_bytes = size * size * 4;
  const std::uint32_t mask_row_bytes = (size + 31) / 32 * 4;
  const std::uint32_t mask_bytes = mask_row_bytes * size;

  std::vector<std::uint8_t> out;
  out.reserve(kInfoHeaderBytes + color_bytes + mask_bytes);
  Put32(out, kInfoHeaderBytes);
  Put32(out, size);      // width
  Put32(out, size * 2);  // height: colour plus mask
  Put16(out, 1);         // planes
  Put16(out, 32);        // bits per pixel
  Put32(out, 0);         // uncompressed
  Put32(out, color_bytes + mask_bytes);
  Put32(out, 0);  // pixels per metre, x
  Put32(out, 0);  // pixels per metre, y
  Put32(out, 0);  // colours used
  Put32(out, 0);  // important colours

  for (std::int32_t y = image.Height() - 1; y >= 0; --y) {
    for (std::int32_t x = 0; x < image.Width(); ++x) {
      const std::uint32_t p = image.Pixel(x, y);
      out.push_back(p & 0xFF);
      out.push_back((p >> 8) & 0xFF);
      out.push_back((p >> 16) & 0xFF);
      out.push_back(p >> 24);
    }
  }
  for (std::int32_t y = image.Height() - 1; y >= 0; --y) {
    const std::size_t row = out.size();
    out.resize(row + mask_row_bytes, 0);
    for (std::int32_t x = 0; x < image.Width(); ++x) {
      if ((image.Pixel(x, y) >> 24) == 0) out[row + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeIco(std::span<const TRaster> images) {
  if (images.empty()) throw std::invalid_argument("an icon needs at least one image");
  if (images.size() > 0xFFFF) throw std::invalid_argument("too many images for one icon");
  for (const TRaster& image : images) {
    if (image.Width() != image.Height() || image.Width() < 1 || image.Width() > kPngSize) {
      throw std::invalid_argument("icon images must be square, 1 to 256 pixels across, not " +
                                  std::to_string(image.Width()) + " x " +
                                  std::to_string(image.Height()));
    }
  }

  std::vector<std::uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, static_cast<std::uint32_t>(images.size()));
  out.resize(kDirHeaderBytes + kDirEntryBytes * images.size());

  for (std::size_t i = 0; i < images.size(); ++i) {
    const TRaster& image = images[i];
    const std::vector<std::uint8_t> data =
        image.Width() == kPngSize ? EncodePng(image) : EncodeDib(image);
    const std::size_t entry = kDirHeaderBytes + kDirEntryBytes * i;
    const std::uint8_t size_byte = image.Width() & 0xFF;  // 256 is written as 0
    out[entry + 0] = size_byte;                           // width
    out[entry + 1] = size_byte;                           // height
    out[entry + 2] = 0;                                   // palette size: none
    out[entry + 3] = 0;                                   // reserved
    out[entry + 4] = 1;                                   // planes
    out[entry + 5] = 0;
    out[entry + 6] = 32;  // bits per pixel
    out[entry + 7] = 0;
    Patch32(out, entry + 8, static_cast<std::uint32_t>(data.size()));
    Patch32(out, entry + 12, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

std::string WriteIco(std::span<const TRaster> images, const std::string& path) {
  return WriteOutput(path, EncodeIco(images));
}

}  // namespace tools
