// The window icon's runs of pixels: what Encode writes, Decode gives back; whatever does not
// hold whole images exactly decodes to nothing, without reading past the end, and ForEachRun
// hands none of its runs on.
#include "paint/icon_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using icon_runs::Image;

// A colour as the format stores it: 32-bit little-endian.
Bytes Colour(std::uint32_t colour) {
  Bytes out;
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(colour >> shift));
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(IconRuns, EncodeWritesRunsThatDecodeBackToTheImages) {
  Image stripes{3, 2, {1, 1, 2, 2, 2, 3}};
  Image single{1, 1, {0xFF00FF00u}};
  Image varied{4, 4, {}};
  for (std::uint32_t i = 0; i < 16; ++i) varied.pixels.push_back(i % 3 == 0 ? 0 : i << 24 | i);
  Image long_run{200, 1, std::vector<std::uint32_t>(200, 0xFF000000u)};
  const std::vector<Image> images = {stripes, single, varied, long_run};

  const Bytes bytes = icon_runs::Encode(images);
  // Width, height, three colours in the order they first come, then each run as
  // count * 3 + index; runs cross row ends, the image being one sequence of pixels.
  const Bytes expected_stripes =
      Join({{3, 2, 3}, Colour(1), Colour(2), Colour(3), {2 * 3 + 0, 3 * 3 + 1, 1 * 3 + 2}});
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + std::ssize(expected_stripes)), expected_stripes);
  // A run of 200 in one colour takes two bytes: 200 = 0x48 + 1 * 128.
  const Bytes expected_long = Join({{0xC8, 0x01, 1, 1}, Colour(0xFF000000u), {0xC8, 0x01}});
  EXPECT_EQ(Bytes(bytes.end() - std::ssize(expected_long), bytes.end()), expected_long);
  EXPECT_EQ(icon_runs::Decode(bytes), images);
  EXPECT_EQ(icon_runs::Decode({}), std::vector<Image>{});
}

TEST(IconRuns, MalformedBytesDecodeToNothing) {
  const Bytes seven = Colour(7);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"width alone", {1}},
      {"no number of colours", {1, 1}},
      {"no colours", Join({{1, 1, 0}, seven, {1}})},
      {"more colours than any icon", Join({{1, 1, 0x81, 0x02}, seven, {1}})},
      {"a colour cut short", {1, 1, 1, 7, 0, 0}},
      {"no pixels", Join({{2, 1, 1}, seven})},
      {"a run short", Join({{2, 1, 1}, seven, {1}})},
      {"a run of 0", Join({{1, 1, 1}, seven, {0, 1}})},
      {"a run past its image", Join({{2, 1, 1}, seven, {3}})},
      {"a run into the next image", Join({{1, 1, 1}, seven, {2, 1, 1, 1}, seven, {1}})},
      {"a number cut short", Join({{1, 1, 1}, seven, {0x81}})},
      {"a number too long", Join({{1, 1, 1}, seven, {0x81, 0x80, 0x80, 0x80, 0x80, 0x01}})},
      {"zero width", Join({{0, 1, 1}, seven, {1}})},
      {"zero height", Join({{1, 0, 1}, seven, {1}})},
      {"too wide", Join({{0x81, 0x20, 1, 1}, seven, {0x81, 0x20}})},
      {"too high", Join({{1, 0x81, 0x20, 1}, seven, {0x81, 0x20}})},
      {"a second image cut short", Join({{1, 1, 1}, seven, {1, 1}})},
      {"more pixels than any icon",
       Join({{0x80, 0x20, 0x80, 0x20, 1}, seven, {0x80, 0x80, 0x80, 0x08, 1, 1, 1}, seven, {1}})},
  };
  for (const Case& c : cases) {
    // A copy of exactly its size, so a read past the end shows under the address sanitizer.
    const Bytes exact(c.bytes);
    EXPECT_EQ(icon_runs::Decode(exact), std::nullopt) << c.name;
    // Not even the images before the fault: the back end would have sent them already.
    int calls = 0;
    const auto count = [&](std::uint32_t, std::uint32_t) { ++calls; };
    EXPECT_FALSE(icon_runs::ForEachRun(exact, count, count)) << c.name;
    EXPECT_EQ(calls, 0) << c.name;
  }
  // Every cut of a good encoding is refused.
  const Bytes good = icon_runs::Encode(std::vector<Image>{{2, 2, {5, 5, 6, 5}}});
  for (std::size_t size = 1; size < good.size(); ++size) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(icon_runs::Decode(cut), std::nullopt) << size << " bytes";
  }
}

}  // namespace
