// The window icon as the program carries it. For each image: its width and height, the number
// of its colours and each colour as 0xAARRGGBB, 32-bit little-endian, then its pixels row by
// row as runs, each one number, count * colours + the colour's index. Every other number is
// unsigned LEB128 (seven bits a byte, low bits first). The icon has a few colours and short
// runs, so most runs take one byte: the program carries a fraction of the pixels' size.
// icon-maker encodes it at build time; a back end decodes it for the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace icon_runs {

struct Image {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, row by row
  bool operator==(const Image&) const = default;
};

// Wider or higher images, more pixels in all, or more colours in one image are refused by
// Decode; Encode takes no image with more colours.
inline constexpr std::uint32_t kMaxSide = 4096;
inline constexpr std::size_t kMaxPixels = std::size_t{kMaxSide} * kMaxSide;
inline constexpr std::uint32_t kMaxColours = 256;

// Each image's pixels must number width * height, in at most kMaxColours colours.
inline std::vector<std::uint8_t> Encode(std::span<const Image> images) {
  std::vector<std::uint8_t> out;
  const auto put = [&out](std::uint64_t value) {
    do {
      const auto low = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
      out.push_back(value != 0 ? low | 0x80 : low);
    } while (value != 0);
  };
  for (const Image& image : images) {
    put(image.width);
    put(image.height);
    std::vector<std::uint32_t> colours;
    for (const std::uint32_t pixel : image.pixels) {
      bool known = false;
      for (const std::uint32_t colour : colours) known = known || colour == pixel;
      if (!known) colours.push_back(pixel);
    }
    put(colours.size());
    for (const std::uint32_t colour : colours) {
      for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(colour >> shift));
    }
    const std::vector<std::uint32_t>& pixels = image.pixels;
    for (std::size_t i = 0; i < pixels.size();) {
      std::size_t end = i + 1;
      while (end < pixels.size() && pixels[end] == pixels[i]) ++end;
      std::size_t index = 0;
      while (colours[index] != pixels[i]) ++index;
      put(std::uint64_t{end - i} * colours.size() + index);
      i = end;
    }
  }
  return out;
}

namespace detail {

// Reads the bytes once, calling on_image(width, height) before each image's runs and
// on_run(count, pixel) for each run; false at the first thing that does not fit (see Decode).
// Every read is checked against the end of the bytes.
template <class OnImage, class OnRun>
bool Walk(std::span<const std::uint8_t> bytes, OnImage&& on_image, OnRun&& on_run) {
  std::size_t at = 0;
  // A number of at most 35 bits, which holds the largest run of the largest palette; false for a
  // number cut short by the end or longer than that.
  const auto number = [&](std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (at == bytes.size()) return false;
      const std::uint8_t byte = bytes[at++];
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  };
  std::size_t total = 0;
  std::uint32_t colours[kMaxColours];
  while (at < bytes.size()) {
    std::uint64_t width = 0, height = 0, count = 0;
    if (!number(width) || !number(height) || !number(count)) return false;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    if (count == 0 || count > kMaxColours || bytes.size() - at < 4 * count) return false;
    for (std::uint64_t c = 0; c < count; ++c) {
      std::uint32_t colour = 0;
      for (int k = 3; k >= 0; --k) colour = colour << 8 | bytes[at + static_cast<std::size_t>(k)];
      colours[c] = colour;
      at += 4;
    }
    const std::size_t size = static_cast<std::size_t>(width * height);
    total += size;
    if (total > kMaxPixels) return false;
    on_image(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    for (std::size_t done = 0; done < size;) {
      std::uint64_t run = 0;
      if (!number(run)) return false;
      const std::uint64_t pixels = run / count;
      if (pixels == 0 || pixels > size - done) return false;
      on_run(static_cast<std::uint32_t>(pixels), colours[run % count]);
      done += static_cast<std::size_t>(pixels);
    }
  }
  return true;
}

}  // namespace detail

// The images, or nothing when the bytes do not hold whole images exactly: a number cut short or
// too long, an image cut short, an empty or oversized image, no colours or too many, a run of 0
// or one that runs past its image.
inline std::optional<std::vector<Image>> Decode(std::span<const std::uint8_t> bytes) {
  std::vector<Image> images;
  const bool whole = detail::Walk(
      bytes,
      [&](std::uint32_t width, std::uint32_t height) {
        images.push_back({width, height, {}});
      },
      [&](std::uint32_t count, std::uint32_t pixel) {
        images.back().pixels.insert(images.back().pixels.end(), count, pixel);
      });
  if (!whole) return std::nullopt;
  return images;
}

// The same without building the images: once the bytes are known to hold whole images exactly,
// on_image(width, height) before each image and on_run(count, pixel) for each of its runs, in
// order. False, calling neither, when they do not.
template <class OnImage, class OnRun>
bool ForEachRun(std::span<const std::uint8_t> bytes, OnImage&& on_image, OnRun&& on_run) {
  const auto nothing = [](std::uint32_t, std::uint32_t) {};
  return detail::Walk(bytes, nothing, nothing) && detail::Walk(bytes, on_image, on_run);
}

}  // namespace icon_runs
