// The window icon as the program carries it: for each image its width and height, then its
// 0xAARRGGBB pixels row by row as runs of (count, pixel), every number 32-bit little-endian.
// The icon has few colours, so runs keep the program small: a few kilobytes instead of 358.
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

// Wider or higher images, and more pixels in all, are refused by Decode.
inline constexpr std::uint32_t kMaxSide = 4096;
inline constexpr std::size_t kMaxPixels = std::size_t{kMaxSide} * kMaxSide;

// Each image's pixels must number width * height.
inline std::vector<std::uint8_t> Encode(std::span<const Image> images) {
  std::vector<std::uint8_t> out;
  const auto put = [&out](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  for (const Image& image : images) {
    put(image.width);
    put(image.height);
    const std::vector<std::uint32_t>& pixels = image.pixels;
    for (std::size_t i = 0; i < pixels.size();) {
      std::size_t end = i + 1;
      while (end < pixels.size() && pixels[end] == pixels[i]) ++end;
      put(static_cast<std::uint32_t>(end - i));
      put(pixels[i]);
      i = end;
    }
  }
  return out;
}

// The images, or nothing when the bytes do not hold whole images exactly: a size that is not a
// multiple of 4, an image cut short, an empty or oversized image, a run of 0 or one that runs
// past its image. Every read is checked against the end of the bytes.
inline std::optional<std::vector<Image>> Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::size_t at = 0;
  const auto left = [&] { return (bytes.size() - at) / 4; };
  const auto next = [&] {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = value << 8 | bytes[at + static_cast<std::size_t>(k)];
    at += 4;
    return value;
  };
  std::vector<Image> images;
  std::size_t total = 0;
  while (left() > 0) {
    if (left() < 2) return std::nullopt;
    Image& image = images.emplace_back();
    image.width = next();
    image.height = next();
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
      return std::nullopt;
    }
    const std::size_t size = std::size_t{image.width} * image.height;
    total += size;
    if (total > kMaxPixels) return std::nullopt;
    while (image.pixels.size() < size) {
      if (left() < 2) return std::nullopt;
      const std::uint32_t count = next(), pixel = next();
      if (count == 0 || count > size - image.pixels.size()) return std::nullopt;
      image.pixels.insert(image.pixels.end(), count, pixel);
    }
  }
  return images;
}

}  // namespace icon_runs
