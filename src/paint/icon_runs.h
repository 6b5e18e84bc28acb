// The window icon as the program carries it: for each image its width and height, then its
// 0xAARRGGBB pixels row by row as runs of (count, pixel), every number 32-bit little-endian.
// The icon has few colours, so runs keep the program small: far fewer bytes than its pixels.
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

namespace detail {

// Reads the bytes once, calling on_image(width, height) before each image's runs and
// on_run(count, pixel) for each run; false at the first thing that does not fit (see Decode).
// Every read is checked against the end of the bytes.
template <class OnImage, class OnRun>
bool Walk(std::span<const std::uint8_t> bytes, OnImage&& on_image, OnRun&& on_run) {
  if (bytes.size() % 4 != 0) return false;
  std::size_t at = 0;
  const auto left = [&] { return (bytes.size() - at) / 4; };
  const auto next = [&] {
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = value << 8 | bytes[at + static_cast<std::size_t>(k)];
    at += 4;
    return value;
  };
  std::size_t total = 0;
  while (left() > 0) {
    if (left() < 2) return false;
    const std::uint32_t width = next(), height = next();
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    const std::size_t size = std::size_t{width} * height;
    total += size;
    if (total > kMaxPixels) return false;
    on_image(width, height);
    for (std::size_t done = 0; done < size;) {
      if (left() < 2) return false;
      const std::uint32_t count = next(), pixel = next();
      if (count == 0 || count > size - done) return false;
      on_run(count, pixel);
      done += count;
    }
  }
  return true;
}

}  // namespace detail

// The images, or nothing when the bytes do not hold whole images exactly: a size that is not a
// multiple of 4, an image cut short, an empty or oversized image, a run of 0 or one that runs
// past its image.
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
