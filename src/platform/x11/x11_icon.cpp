// The program's icon, decoded once from the embedded resource and set on each top-level window.
#include "x11_icon.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace platform::x11 {

namespace {

// The program's icon as _NET_WM_ICON wants it: for each size its width and height, then its
// pixels as 0xAARRGGBB row by row, one long each (Xlib's format 32). It is read once from the
// embedded "ICON" "MAINICON", which holds the same numbers, 32-bit little-endian, with the
// pixels as runs of (count, pixel). A resource that does not hold whole images exactly gives no
// icon rather than a garbled one.
const std::vector<long>& IconProperty() {
  static const std::vector<long> property = [] {
    std::vector<long> values;
    const auto data = platform::LoadResourceData("ICON", "MAINICON");
    if (!data || data->size() % 4 != 0) return values;
    std::size_t at = 0;
    const auto next = [&] {
      const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>((*data)[at + k]); };
      const std::uint32_t value = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
      at += 4;
      return value;
    };
    const auto left = [&] { return (data->size() - at) / 4; };
    while (left() > 0) {
      if (left() < 2) return std::vector<long>{};
      const std::uint32_t width = next(), height = next();
      if (width == 0 || height == 0 || width > 4096 || height > 4096) return std::vector<long>{};
      values.push_back(width);
      values.push_back(height);
      for (std::size_t pixels = std::size_t{width} * height; pixels > 0;) {
        if (left() < 2) return std::vector<long>{};
        const std::uint32_t count = next(), pixel = next();
        if (count == 0 || count > pixels) return std::vector<long>{};
        values.insert(values.end(), count, static_cast<long>(pixel));
        pixels -= count;
      }
    }
    return values;
  }();
  return property;
}

}  // namespace

void SetIcon(Connection& connection, XWindow window) {
  if (const std::vector<long>& icon = IconProperty(); !icon.empty()) {
    XChangeProperty(connection.display(), window, connection.atoms().net_wm_icon, XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
  }
}

}  // namespace platform::x11
