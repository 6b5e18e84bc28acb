// The window icon's runs of pixels: what Encode writes, Decode gives back; whatever does not
// hold whole images exactly decodes to nothing, without reading past the end, and ForEachRun
// hands none of its runs on.
#include "paint/icon_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using icon_runs::Image;

Bytes Words(std::initializer_list<std::uint32_t> words) {
  Bytes out;
  for (std::uint32_t w : words) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return out;
}

TEST(IconRuns, EncodeWritesRunsThatDecodeBackToTheImages) {
  Image stripes{3, 2, {1, 1, 2, 2, 2, 3}};
  Image single{1, 1, {0xFF00FF00u}};
  Image varied{4, 4, {}};
  for (std::uint32_t i = 0; i < 16; ++i) varied.pixels.push_back(i % 3 == 0 ? 0 : i << 24 | i);
  const std::vector<Image> images = {stripes, single, varied};

  const Bytes bytes = icon_runs::Encode(images);
  // Runs cross row ends: the image is one sequence of pixels.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 40), Words({3, 2, 2, 1, 3, 2, 1, 3, 1, 1}));
  EXPECT_EQ(icon_runs::Decode(bytes), images);
  EXPECT_EQ(icon_runs::Decode({}), std::vector<Image>{});
}

TEST(IconRuns, MalformedBytesDecodeToNothing) {
  const std::uint32_t big = icon_runs::kMaxSide + 1;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes odd = Words({1, 1, 1, 7});
  odd.push_back(0);
  const Case cases[] = {
      {"not whole numbers", odd},
      {"width alone", Words({1})},
      {"no pixels", Words({2, 1})},
      {"a run short", Words({2, 1, 1, 7})},
      {"count without pixel", Words({2, 1, 1, 7, 1})},
      {"a run of 0", Words({1, 1, 0, 7, 1, 7})},
      {"a run past its image", Words({2, 1, 3, 7})},
      {"a run into the next image", Words({1, 1, 2, 7, 1, 1, 1, 7})},
      {"zero width", Words({0, 1, 1, 7})},
      {"zero height", Words({1, 0})},
      {"too wide", Words({big, 1, big, 7})},
      {"too high", Words({1, big, big, 7})},
      {"a second image cut short", Words({1, 1, 1, 7, 1})},
      {"more pixels than any icon", Words({4096, 4096, 4096u * 4096u, 7, 1, 1, 1, 7})},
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
