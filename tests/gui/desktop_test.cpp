// What the desktop learns about the carpet window: its class, which the desktop entry names, and
// its icon in every size, pixel for pixel the icon files that get installed.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

namespace gui {
namespace {

// The pixels of a PNG file as 0xAARRGGBB, row by row; empty when it cannot be read.
std::vector<std::uint32_t> ReadPng(const std::string& path, std::uint32_t& width,
                                   std::uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;  // in memory, little-endian: one 0xAARRGGBB word per pixel
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return pixels;
}

TEST(Desktop, TheWindowCarriesItsClassAndEveryIconSize) {
  Session session({CARPET_PROGRAM});
  const auto window = session.client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(window) << "no window; stderr: " << session.program.Stderr();

  EXPECT_EQ(session.client.TextProperty(*window, "WM_CLASS"), std::string("carpet\0Carpet\0", 14));

  // The icon comes a request at a time, and may follow the window's first frame: the property is
  // read once it holds every size, each its width, its height and its pixels.
  std::size_t whole = 0;
  for (const std::uint32_t size : {256u, 128u, 64u, 48u, 32u, 16u}) whole += 2 + size * size;
  std::vector<unsigned long> icon;
  EXPECT_TRUE(WaitUntil(
      [&] {
        icon = session.client.ListProperty(*window, "_NET_WM_ICON");
        return icon.size() >= whole;
      },
      5s))
      << "the icon has " << icon.size() << " of " << whole << " items";
  std::size_t at = 0;
  for (const std::uint32_t size : {256u, 128u, 64u, 48u, 32u, 16u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::uint32_t width = 0, height = 0;
    const auto want =
        ReadPng(std::string(ICON_DIR "/carpet-") + std::to_string(size) + ".png", width, height);
    ASSERT_FALSE(want.empty()) << "cannot read the icon file";
    ASSERT_EQ(width, size);
    ASSERT_GE(icon.size(), at + 2 + want.size()) << "the property ends early";
    ASSERT_EQ(icon[at], size);
    ASSERT_EQ(icon[at + 1], size);
    at += 2;
    // The wire carries 32 bits per item; Xlib widens them to long with the sign of bit 31.
    auto pixel = [&](std::size_t i) { return static_cast<std::uint32_t>(icon[at + i]); };
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (pixel(i) != want[i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "first at (" << first % size << ", " << first / size << "): 0x"
                          << std::hex << pixel(first) << ", want 0x" << want[first];
    at += want.size();
  }
  EXPECT_EQ(at, icon.size()) << "more after the last icon";
}

}  // namespace
}  // namespace gui
