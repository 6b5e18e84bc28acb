// The icon writer, checked with a reader of its own that follows the published layout of .ico
// files, so that a mistake in the writer is not mirrored by the check.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ico_writer.h"
#include "paint/raster.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every pixel different in colour along both axes, so a flipped, mirrored or transposed image
// shows; alpha cycles through fully transparent, half, opaque and nearly transparent.
TRaster Pattern(std::int32_t size) {
  // The black fill never survives: the loops set each pixel through a rectangle one pixel wide and
  // high, right and bottom edges left out.
  TRaster raster(size, size, clBlack);
  constexpr std::uint32_t kAlpha[] = {0x00, 0x80, 0xFF, 0x01};
  for (std::int32_t y = 0; y < size; ++y) {
    for (std::int32_t x = 0; x < size; ++x) {
      // One step per column and two per row keep neighbours apart in alpha: row 0 starts 00, 80,
      // FF, 01 and row 1 starts at FF. At size 1 the single pixel has alpha 0, so its mask bit has
      // to be set.
      const std::uint32_t a = kAlpha[(x + 2 * y) % 4];
      // Multiplying by an odd number modulo 256 repeats nothing, so up to size 256 no two columns
      // share a red and no two rows a green. Transparent pixels keep a colour too: (0, 0) is
      // 0x00010700, so a writer that blanked the colour under alpha 0 would fail the comparison.
      const std::uint32_t r = (x * 5 + 1) & 0xFF, g = (y * 3 + 7) & 0xFF, b = (x ^ y) & 0xFF;
      raster.Fill({x, y, x + 1, y + 1}, a << 24 | r << 16 | g << 8 | b);
    }
  }
  return raster;
}

std::vector<TRaster> Patterns(std::initializer_list<std::int32_t> sizes) {
  std::vector<TRaster> images;
  for (std::int32_t size : sizes) images.push_back(Pattern(size));
  return images;
}

// Reads the low byte first, so the bytes 00 01 give 256. A short file throws, which googletest
// reports as a failure of the running test, instead of reading outside the vector.
std::uint32_t Get16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("read past the end");
  return b[at] | b[at + 1] << 8;
}
// Both halves pass the bounds check in Get16, and the upper one is unsigned before the shift, so a
// set top bit is no problem.
std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

// Width and height hold the byte as stored, so an image of 256 shows up here as 0.
struct Entry {
  std::uint32_t width, height, colors, reserved, planes, bpp, bytes, offset;
};

std::vector<Entry> ReadDirectory(const Bytes& ico) {
  // These are EXPECT checks because googletest's ASSERT macros return without a value and so
  // cannot be used in a function that returns one.
  EXPECT_EQ(Get16(ico, 0), 0u) << "reserved";
  EXPECT_EQ(Get16(ico, 2), 1u) << "type: icon";
  // The count comes from the file itself. If it promises more entries than there are bytes, Get16
  // throws in the loop.
  std::vector<Entry> entries(Get16(ico, 4));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The header takes 6 bytes and an entry 16, so entry 2 starts at byte 38.
    const std::size_t at = 6 + 16 * i;
    // The one-byte fields are read in pairs and split: the low half is the byte that comes first.
    // Bytes 30 20 (hex) read as 0x2030, giving width 48 and height 32.
    entries[i] = {Get16(ico, at) & 0xFF,   Get16(ico, at) >> 8, Get16(ico, at + 2) & 0xFF,
                  Get16(ico, at + 2) >> 8, Get16(ico, at + 4),  Get16(ico, at + 6),
                  Get32(ico, at + 8),      Get32(ico, at + 12)};
  }
  return entries;
}

Bytes Data(const Bytes& ico, const Entry& e) {
  // The sum is formed in 64 bits; in 32 bits a huge offset plus a length could wrap round to a
  // small number and pass.
  if (std::uint64_t{e.offset} + e.bytes > ico.size()) throw std::out_of_range("entry past end");
  return Bytes(ico.begin() + e.offset, ico.begin() + e.offset + e.bytes);
}

// A bitmap entry back into pixels, checking the header and the AND mask on the way.
TRaster DecodeDib(const Bytes& dib, std::int32_t size) {
  const auto n = static_cast<std::uint32_t>(size);
  // Mask rows hold one bit per pixel, rounded up to whole 32-bit words: 32 pixels take 4 bytes, 33
  // take 8.
  const std::uint32_t mask_row = (n + 31) / 32 * 4;
  EXPECT_EQ(Get32(dib, 0), 40u) << "header size";
  EXPECT_EQ(Get32(dib, 4), n) << "width";
  EXPECT_EQ(Get32(dib, 8), 2 * n) << "height counts colour and mask";
  EXPECT_EQ(Get16(dib, 12), 1u) << "planes";
  EXPECT_EQ(Get16(dib, 14), 32u) << "bits per pixel";
  EXPECT_EQ(Get32(dib, 16), 0u) << "uncompressed";
  // Size 33 needs 40 + 4356 + 264 = 4660 bytes. A wrong size is only recorded here; if the data is
  // short, the at() calls below throw.
  EXPECT_EQ(dib.size(), 40 + n * n * 4 + mask_row * n);

  TRaster image(size, size, clBlack);
  for (std::uint32_t row = 0; row < n; ++row) {
    const std::int32_t y = size - 1 - static_cast<std::int32_t>(row);  // bottom-up
    for (std::uint32_t x = 0; x < n; ++x) {
      const std::uint32_t at = 40 + (row * n + x) * 4;
      // The bytes lie in the order blue, green, red, alpha, so the last one becomes the top of the
      // ARGB value.
      const std::uint32_t argb =
          dib.at(at + 3) << 24 | dib.at(at + 2) << 16 | dib.at(at + 1) << 8 | dib.at(at);
      const auto xi = static_cast<std::int32_t>(x);
      image.Fill({xi, y, xi + 1, y + 1}, argb);
    }
  }
  std::uint32_t wrong_bits = 0;
  for (std::uint32_t row = 0; row < n; ++row) {
    const std::int32_t y = size - 1 - static_cast<std::int32_t>(row);
    // The loop runs on through the padding: at size 33 it covers 64 bits, and bits 33 to 63 must
    // be clear.
    for (std::uint32_t bit = 0; bit < mask_row * 8; ++bit) {
      const std::uint8_t byte = dib.at(40 + n * n * 4 + row * mask_row + bit / 8);
      // The leftmost pixel of a group of eight is the highest bit of its byte.
      const bool set = (byte >> (7 - bit % 8)) & 1;
      // Testing the bit number first keeps Pixel from being asked for a column beyond the image.
      const bool transparent =
          bit < n && (image.Pixel(static_cast<std::int32_t>(bit), y) >> 24) == 0;
      // The counter goes up on a mismatch only, and just the first one is described, so a wholly
      // wrong mask does not flood the log; the total is checked after the loops.
      if (set != transparent && wrong_bits++ == 0) {
        ADD_FAILURE() << "mask bit " << bit << " of row " << y << " is " << set << " in size "
                      << size << ": set where alpha is 0, clear elsewhere and in the padding";
      }
    }
  }
  EXPECT_EQ(wrong_bits, 0u) << "wrong mask bits in size " << size;
  return image;
}

TRaster DecodePng(const Bytes& png) {
  png_image info{};
  // libpng checks this version before anything else, so it must be set before reading begins.
  info.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&info, png.data(), png.size())) {
    throw std::runtime_error(info.message);
  }
  // The format is chosen between the two reading steps: the first has filled in width and height,
  // and PNG_IMAGE_SIZE needs those and the format for the buffer size. Whatever the buffer is
  // called, its bytes come as alpha, red, green, blue.
  info.format = PNG_FORMAT_ARGB;
  Bytes rgba(PNG_IMAGE_SIZE(info));
  // A row stride of 0 means rows packed without gaps, which the indexing below relies on.
  if (!png_image_finish_read(&info, nullptr, rgba.data(), 0, nullptr)) {
    throw std::runtime_error(info.message);
  }
  const auto w = static_cast<std::int32_t>(info.width), h = static_cast<std::int32_t>(info.height);
  TRaster image(w, h, clBlack);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      image.Fill({x, y, x + 1, y + 1}, std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    }
  }
  return image;
}

// Sizes are compared first because the loops read both images by the expected size. A failed
// ASSERT leaves only this function, so the calling test goes on with its next image.
void ExpectSamePixels(const TRaster& actual, const TRaster& expected) {
  ASSERT_EQ(actual.Width(), expected.Width());
  ASSERT_EQ(actual.Height(), expected.Height());
  for (std::int32_t y = 0; y < expected.Height(); ++y) {
    for (std::int32_t x = 0; x < expected.Width(); ++x) {
      ASSERT_EQ(actual.Pixel(x, y), expected.Pixel(x, y))
          << "pixel (" << x << ", " << y << ") of size " << expected.Width();
    }
  }
}

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

TEST(IcoWriter, DirectoryListsEveryImageInOrderWithoutOverlap) {
  const std::vector<TRaster> images = Patterns({256, 128, 64, 48, 32, 16});
  const Bytes ico = tools::EncodeIco(images);
  const std::vector<Entry> entries = ReadDirectory(ico);
  ASSERT_EQ(entries.size(), 6u);

  const std::uint32_t sizes[] = {256, 128, 64, 48, 32, 16};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(e.width, sizes[i] & 0xFF) << "256 is stored as 0";
    EXPECT_EQ(e.height, sizes[i] & 0xFF);
    EXPECT_EQ(e.colors, 0u);
    EXPECT_EQ(e.reserved, 0u);
    EXPECT_EQ(e.planes, 1u);
    EXPECT_EQ(e.bpp, 32u);
    // With six entries the first byte free for image data is 6 + 96 = 102.
    EXPECT_GE(e.offset, 6 + 16 * entries.size()) << "data overlaps the directory";
    EXPECT_LE(std::uint64_t{e.offset} + e.bytes, ico.size());
    EXPECT_GT(e.bytes, 0u);
    spans.emplace_back(e.offset, e.offset + e.bytes);
  }
  // Sorted by offset, neighbours are enough to find an overlap, and the data may lie in another
  // order than the directory. Spans that touch are allowed, since the end is exclusive.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_LE(spans[i - 1].second, spans[i].first) << "image data overlaps";
  }
  EXPECT_EQ(spans.back().second, ico.size()) << "nothing after the last image";
}

TEST(IcoWriter, LargestImageIsPngThatDecodesToTheSource) {
  const std::vector<TRaster> images = Patterns({256, 16});
  const Bytes ico = tools::EncodeIco(images);
  const Bytes png = Data(ico, ReadDirectory(ico).at(0));
  // This has to stop the test when it fails: the comparison below reads eight bytes from png.
  ASSERT_GE(png.size(), sizeof kPngSignature);
  EXPECT_TRUE(std::equal(std::begin(kPngSignature), std::end(kPngSignature), png.begin()));
  ExpectSamePixels(DecodePng(png), images[0]);

  // The smaller one is a bitmap, not a PNG.
  const Bytes dib = Data(ico, ReadDirectory(ico).at(1));
  EXPECT_FALSE(std::equal(std::begin(kPngSignature), std::end(kPngSignature), dib.begin()));
}

// Sizes around the 32-bit padding of the mask rows, the smallest size and the largest bitmap.
TEST(IcoWriter, BitmapsDecodeToTheSourceWithAlphaAndMask) {
  for (const auto& sizes : {std::initializer_list<std::int32_t>{128, 64, 48, 32, 16},
                            std::initializer_list<std::int32_t>{1, 31, 33, 255}}) {
    const std::vector<TRaster> images = Patterns(sizes);
    const Bytes ico = tools::EncodeIco(images);
    const std::vector<Entry> entries = ReadDirectory(ico);
    ASSERT_EQ(entries.size(), images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      // No masking to a byte is needed here, as the largest size in these lists is 255.
      EXPECT_EQ(entries[i].width, static_cast<std::uint32_t>(images[i].Width()));
      ExpectSamePixels(DecodeDib(Data(ico, entries[i]), images[i].Width()), images[i]);
    }
  }
}

TEST(IcoWriter, RejectsImagesAnIconCannotHold) {
  const struct {
    const char* what;
    std::vector<TRaster> images;
  } cases[] = {
      {"no image", {}},
      {"not square", {TRaster(16, 15, clWhite)}},
      {"empty", {TRaster(0, 0, clWhite)}},
      {"too large", {TRaster(257, 257, clWhite)}},
      {"one bad among good", {TRaster(16, 16, clWhite), TRaster(32, 31, clWhite)}},
  };
  for (const auto& c : cases) {
    // The last case puts its bad image second, so checking only the first image would not be
    // enough to pass.
    EXPECT_THROW(tools::EncodeIco(c.images), std::invalid_argument) << c.what;
  }
}

TEST(IcoWriter, WritesTheEncodedBytesOrSaysWhyNot) {
  const std::vector<TRaster> images = Patterns({256, 16});
  const std::filesystem::path dir = ::testing::TempDir();
  const std::string path = (dir / "icon_test.ico").string();
  // An empty string means success; otherwise the string is the error message.
  ASSERT_EQ(tools::WriteIco(images, path), "");
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take the bytes raw, where formatted reading would skip those that look
  // like white space.
  const Bytes written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(written, tools::EncodeIco(images));
  std::filesystem::remove(path);

  const std::string missing = (dir / "no such dir" / "x.ico").string();
  const std::string error = tools::WriteIco(images, missing);
  // Only the path is looked for, so the rest of the message can change freely.
  EXPECT_NE(error.find(missing), std::string::npos) << error;
}

}  // namespace
