// The program's icon, decoded once from the embedded resource and set on each top-level window.
#include "x11_icon.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <vector>

#include "paint/icon_runs.h"
#include "platform/platform.h"

namespace platform::x11 {

namespace {

// The program's icon as _NET_WM_ICON wants it: for each size its width and height, then its
// pixels as 0xAARRGGBB row by row, one long each (Xlib's format 32). It is decoded once from the
// embedded "ICON" "MAINICON"; a resource that does not hold whole images exactly gives no icon
// rather than a garbled one.
const std::vector<long>& IconProperty() {
  static const std::vector<long> property = [] {
    std::vector<long> values;
    const auto data = platform::LoadResourceData("ICON", "MAINICON");
    if (!data) return values;
    const auto images = icon_runs::Decode(*data);
    if (!images) return values;
    for (const icon_runs::Image& image : *images) {
      values.push_back(image.width);
      values.push_back(image.height);
      values.insert(values.end(), image.pixels.begin(), image.pixels.end());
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
